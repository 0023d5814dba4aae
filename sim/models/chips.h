// The sockets and I/O hubs of a platform as chip models over the machine's
// register file. Most registers simply hold what was written; the models
// answer the registers that report the platform itself (identity, rate codes,
// link status, the far end's kind and peer report, the sweep observations)
// from the wiring and from what took effect at the last platform reset.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/engine/machine.h"
#include "sim/models/description.h"

namespace sim {

// A hub rate field (0xD0 bits 0..1 of device 20, function 2) as a rate code.
uint8_t hub_field_rate_code(uint8_t field);
// The rate field that stands for a rate index (1, 2, 3; anything else: none).
uint8_t hub_field_for_rate_index(uint8_t index);

class ChipModels final : public PlatformModel {
 public:
  // Defines the agents' functions in m's register file and fills the
  // registers the models start with, leaving the dwords in `given` (as
  // RegisterFile::given() lists them) as they are; then powers on.
  ChipModels(const PlatformDescription& desc, Machine& m, const std::vector<uint32_t>& given);

  uint32_t cfg_read(Machine& m, Bdf bdf, unsigned off, unsigned width) override;
  void cfg_write(Machine& m, Bdf bdf, unsigned off, unsigned width, uint32_t value) override;

  // A platform reset: the target rate codes, the hubs' rate fields and the
  // link settings programmed for it take effect, the links retrain and the
  // processor's APIC base returns to its power-on value. Registers keep
  // their contents.
  void reset(Machine& m);
  // Power comes back after it was lost: every register returns to the
  // value it had at power-on (the scenario's and the models' own), the
  // rates in effect to the board's straps, and the links train as at the
  // first power-on. Nothing on the board keeps a value over a power loss;
  // the scratch registers keep theirs over warm resets only.
  void power_on(Machine& m);
  // What the calling firmware does before a rate-change reset: every hub's
  // rate field (the rest of register 0xD0 as it is).
  void set_hub_rate_field(Machine& m, uint8_t field);

  // Faults of a campaign. The next platform reset, from the reset control
  // register or from the caller, does not happen; a trained link loses
  // training at both ends until a reset retrains it.
  void drop_next_reset() { drop_next_reset_ = true; }
  void drop_training(Machine& m, EndRef e);

  unsigned resets() const { return resets_; }                // all platform resets
  unsigned module_resets() const { return module_resets_; }  // of them, through the reset control register

  // One link end as the hardware sees it since the last reset.
  struct EndState {
    bool wired = false;
    bool trained = false;
    uint8_t rate_code = 0;  // socket links: the rate in effect; hub links: the hub's
    // The settings in effect: link setup register, parameter registers X, Y
    // and Z, and for I/O hub links the link parameter register (block B 0xF8).
    uint32_t setup = 0, param_x = 0, param_y = 0, param_z = 0, link_params = 0;
    // I/O hub ends: what the end reports about its far end's swept field.
    uint8_t sweep_status = 0;
    uint32_t count_a = 0, count_b = 0;
  };
  const EndState& end(EndRef e) const { return ends_[e.agent][e.link]; }
  const PlatformDescription& description() const { return desc_; }

 private:
  enum Kind : uint8_t { kRolePlain, kRoleSocketA, kRoleSocketB, kRoleHubA, kRoleHubB, kRoleHubStatus, kRoleHubControl };
  struct Role {
    Kind kind = kRolePlain;
    uint8_t agent = 0, link = 0;
    Bdf bdf = 0;
    std::vector<uint16_t> given;  // dword offsets the scenario's [regs] fixed
  };

  void add_role(Machine& m, unsigned agent, unsigned dev, unsigned fn, Kind kind, unsigned link);
  void init_register(Machine& m, Bdf bdf, unsigned off, uint32_t value);
  bool is_given(const Role& r, unsigned dword) const;
  bool overlay(const Role& r, unsigned dword, uint32_t& mask, uint32_t& value) const;
  Bdf block_a(EndRef e) const;
  Bdf block_b(EndRef e) const;
  bool link_field_set(Machine& m, unsigned socket) const;
  uint8_t end_rate(EndRef e) const;
  void train(Machine& m);
  void latch_sweep(Machine& m, EndRef e);
  void snapshot(Machine& m, EndRef e);

  PlatformDescription desc_;
  CpuState power_on_cpu_;
  RegisterFile power_on_regs_;    // every register as at power-on
  std::vector<uint8_t> role_of_;  // by Bdf: index into roles_, 0 for none
  std::vector<Role> roles_;
  std::vector<uint32_t> given_;                            // as RegisterFile::given(), sorted
  uint8_t socket_rate_[2][kLinksPerAgent] = {};            // rate code in effect per socket link
  uint8_t hub_field_[2] = {};                              // hub rate field in effect
  uint32_t peer_report_[kAgents][kLinksPerAgent][4] = {};  // block B 0xCC, 0xD0, 0xD4, 0xD8
  EndState ends_[kAgents][kLinksPerAgent];
  unsigned resets_ = 0, module_resets_ = 0;
  bool drop_next_reset_ = false;
};

}  // namespace sim
