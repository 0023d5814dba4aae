// A platform of chip models built from [platform] text, with configuration
// accesses made the way the module makes them (through the machine).
#pragma once

#include <cstdint>
#include <string>

#include "sim/engine/machine.h"
#include "sim/input/scenario.h"
#include "sim/models/chips.h"
#include "sim/models/platform.h"

namespace boardtest {

constexpr uint32_t kEcam = 0xE0000000;

struct Board {
  sim::Scenario scenario;
  sim::Machine machine;
  sim::ChipModels& chips;

  explicit Board(const std::string& platform_toml)
      : scenario(sim::parse_scenario("[host]\necam_base = 0xE0000000\ntop_bus = 0xFF\n" + platform_toml, "board.toml")),
        machine(sim::make_machine(scenario)),
        chips(*sim::chip_models(machine)) {}

  static uint32_t address(unsigned bus, unsigned dev, unsigned fn, unsigned off) {
    return kEcam + (bus << 20 | dev << 15 | fn << 12 | off);
  }
  uint32_t read(unsigned bus, unsigned dev, unsigned fn, unsigned off, unsigned width = 4) {
    return machine.load(address(bus, dev, fn, off), width);
  }
  void write(unsigned bus, unsigned dev, unsigned fn, unsigned off, uint32_t value, unsigned width = 4) {
    machine.store(address(bus, dev, fn, off), width, value);
  }
  void reset() { chips.reset(machine); }
};

}  // namespace boardtest
