#include "sim/names/culprit.h"

#include <cstring>
#include <functional>

#include "core/codes.h"

namespace sim {

namespace {

using Match = std::function<std::string(const regmap::Place&, const Event&)>;

bool named(const regmap::Place& p, const char* name) { return p.reg && std::strcmp(p.reg->name, name) == 0; }

// The last configuration read of the trace for which `match` gives a reason.
std::string last_read(const regmap::Buses& buses, const std::vector<Event>& trace, const Match& match) {
  for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
    if (it->kind != Event::kCfgRead) continue;
    const regmap::Place p = regmap::locate(buses, it->bdf, it->off);
    const std::string why = match(p, *it);
    if (!why.empty()) return regmap::culprit(buses, it->bdf, it->off, it->width / 8, uint32_t(it->value), why);
  }
  return {};
}

constexpr uint32_t kAlive = 1u << 0, kTrained = 1u << 26;

// A link block that does not answer, or a link that is not cabled.
std::string link_missing(const regmap::Place& p, const Event& e) {
  if (p.link >= 0 && named(p, "vendor identifier") && (e.value == 0xFFFF || e.value == 0))
    return "the link's block does not answer";
  if (named(p, "link status") && !(e.value & kAlive)) return "not cabled";
  return {};
}

// A cabled link end that did not train: an end that is not cabled at all is
// simply absent and keeps no count of links waiting to come up.
std::string link_not_up(const regmap::Place& p, const Event& e) {
  if (!named(p, "link status") || e.width != 32) return {};
  return (e.value & kAlive) && !(e.value & kTrained) ? "cabled, not trained" : "";
}

constexpr uint32_t kStrapLink0Socket0 = 1u << 11;
constexpr uint32_t kStrapped = 1u << 24;

// The socket the strap names that did not answer: socket 0 (link 0) is checked first.
std::string strapped_socket_absent(const regmap::Buses& buses, const std::vector<Event>& trace) {
  uint32_t strap = 0;
  for (const Event& e : trace)
    if (e.kind == Event::kCfgRead && named(regmap::locate(buses, e.bdf, e.off), "strap")) strap = uint32_t(e.value);
  for (int socket = 0; socket < 2; ++socket) {
    if (socket == 0 && !(strap & kStrapLink0Socket0)) continue;
    std::string c = last_read(buses, trace, [socket](const regmap::Place& p, const Event& e) -> std::string {
      if (p.agent != socket || p.link >= 0 || !named(p, "vendor identifier") || (e.value != 0xFFFF && e.value != 0))
        return {};
      return "the strap names this socket and it does not answer its probe";
    });
    if (!c.empty()) return c;
  }
  return {};
}

Match peer_read(const char* why, int agent = -1) {
  return [why, agent](const regmap::Place& p, const Event&) -> std::string {
    if (agent >= 0 && p.agent != agent) return {};
    return p.reg && std::strncmp(p.reg->name, "peer report", 11) == 0 ? why : "";
  };
}

std::string field_never_set(const regmap::Place& p, const Event& e) {
  if (!named(p, "link field register") || e.width != 32) return {};
  return ((e.value >> 8) & 0x7F) == 0 ? "field never set" : "";
}

}  // namespace

std::string call_culprit(const regmap::Buses& buses, const CallEnding& c) {
  namespace fc = linkinit::fatal;
  const std::vector<Event>& t = c.result.trace;
  if (c.result.stop == Stop::kSpin) {
    const uint8_t major = uint8_t(c.fatal_history >> 24), minor = uint8_t(c.fatal_history >> 16);
    if (major == fc::kStrapMajor) return strapped_socket_absent(buses, t);
    if (major == fc::kDiscoveryMajor && (minor == fc::kSocketLinkMissing || minor == fc::kHubLinkMissing))
      return last_read(buses, t, link_missing);
    if (major == fc::kDiscoveryMajor && minor == fc::kNodeUnmatched)
      return last_read(buses, t, peer_read("reports a node id that no present socket with a link to a hub carries"));
    if (major == fc::kDiscoveryMajor && minor == fc::kNodeIdUnformed)
      return last_read(buses, t, peer_read("the peer bytes are all zero"));
    if (major == fc::kHubPeerMajor)
      return last_read(buses, t, peer_read("neither of I/O hub 1's links reports I/O hub 0 at its far end", 3));
    return {};
  }
  if (c.result.stop == Stop::kHlt && c.module_reset) {
    const std::string link = last_read(buses, t, link_not_up), field = last_read(buses, t, field_never_set);
    return link.empty() ? field : field.empty() ? link : link + "; " + field;
  }
  if (c.result.stop == Stop::kRet && c.reset_kind != 0) {
    if (c.exit_code == linkinit::exit_code::kRateChange)
      return last_read(buses, t, [](const regmap::Place& p, const Event&) {
        return named(p, "hub rate") ? std::string("the I/O hubs' rate differs from the wanted rate") : std::string();
      });
    if (std::string link = last_read(buses, t, link_not_up); !link.empty()) return link;
    // Every cabled link trained: the strap's single-socket mode counts
    // fewer link ends than the platform trains, so the links never all count as up.
    return last_read(buses, t, [](const regmap::Place& p, const Event& e) {
      return named(p, "strap") && (e.value & kStrapped)
                 ? std::string("strapped: single-socket mode, whose all-links-up count misses the links trained")
                 : std::string();
    });
  }
  return {};
}

}  // namespace sim
