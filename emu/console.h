// The 16550 UART of the debug image's board, as the emulated route models
// it: the transmitter is always ready, and every byte the image sends to the
// transmit holding register is kept as console text. The image names its
// UART's I/O base in its symbol map (SERIAL_UART_BASE); the release image
// has none.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

class Uart {
 public:
  static constexpr uint32_t kPorts = 8;
  static constexpr uint32_t kLineStatus = 5;
  // THRE and TEMT: the holding register and the shift register are empty.
  static constexpr uint8_t kTransmitterIdle = 0x60;

  Uart() = default;
  explicit Uart(uint16_t base) : base_(base), present_(true) {}

  bool present() const { return present_; }
  uint16_t base() const { return base_; }
  bool decodes(uint32_t port) const { return present_ && port - base_ < kPorts; }

  uint8_t read(uint32_t port) const { return port == base_ + kLineStatus ? kTransmitterIdle : 0; }
  void write(uint32_t port, uint8_t value) {
    if (port == base_) text_.push_back(char(value));
  }

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  uint16_t base_ = 0;
  bool present_ = false;
  std::string text_;
};

}  // namespace emu
