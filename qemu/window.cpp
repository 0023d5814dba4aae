/*
 * Lays the scenario's registers out as a sparse file and gives the QEMU arguments that map it.
 * window_buses chooses the buses, window_bus builds the bytes of one, and write_window stores each
 * at its bus number times 1 MiB.
 */
#include "qemu/window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "examples/firmware/caller_config.h"
#include "regs/hub_identity.h"
#include "sim/engine/layout.h"

namespace qemu {

namespace hub_id = linkinit::hub_id;

std::bitset<kBuses> window_buses(const sim::Scenario& s) {
  std::bitset<kBuses> buses;
  for (sim::Bdf b : s.regs.functions()) buses.set(sim::bdf_bus(b));
  const uint8_t top = s.host().top_bus;
  buses.set(hub_id::kHub0Bus);
  buses.set(top);
  // The cast wraps a top_bus of 0 to 255, keeping the index inside the bitset.
  buses.set(uint8_t(top - 1));
  const sim::Bdf hub0 = sim::make_bdf(hub_id::kHub0Bus, hub_id::kDev, hub_id::kFn);
  buses.set(s.regs.read(hub0, hub_id::kSecondHubBus, 1));
  return buses;
}

std::vector<char> window_bus(const sim::Scenario& s, const std::bitset<kBuses>& buses, unsigned bus) {
  // A bus outside the set comes back as zeros, the same as its hole in the file reads.
  std::vector<char> out(kBusSize, buses.test(bus) ? char(0xFF) : char(0));
  if (!buses.test(bus)) return out;
  // df is the low byte of the Bdf: bus 2 with df 0x11 is 0x211, copied 17 function sizes into the
  // bus.
  for (unsigned df = 0; df < 256; ++df)
    if (const auto* f = s.regs.function(sim::Bdf(bus << 8 | df)))
      std::memcpy(out.data() + df * sim::RegisterFile::kFunctionSize, f->data(), f->size());
  return out;
}

bool write_window(int fd, const sim::Scenario& s) {
  static_assert(uint64_t(kBusSize) * kBuses == sim::kConfigWindowSize, "one MiB per bus");
  if (::ftruncate(fd, off_t(sim::kConfigWindowSize)) != 0) return false;
  const std::bitset<kBuses> buses = window_buses(s);
  for (unsigned b = 0; b < kBuses; ++b) {
    if (!buses.test(b)) continue;
    const std::vector<char> bytes = window_bus(s, buses, b);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(uint64_t(b) * kBusSize + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // pwrite sets no errno when it returns 0, yet a false result promises one.
        if (n == 0) errno = EIO;
        return false;
      }
      done += size_t(n);
    }
  }
  return true;
}

std::string option_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    out += c;
    if (c == ',') out += ',';
  }
  return out;
}

std::vector<std::string> window_arguments(const std::string& file) {
  char slot[16];
  std::snprintf(slot, sizeof slot, "0x%x", CALLER_BAR_DEVICE);
  // share=on sends the guest's writes into the file itself, where they can be read back; a private
  // mapping would keep them out of it.
  return {"-object", "memory-backend-file,id=linkinit-cfg,size=256M,share=on,mem-path=" + option_value(file), "-device",
          std::string("ivshmem-plain,memdev=linkinit-cfg,addr=") + slot};
}

}  // namespace qemu
