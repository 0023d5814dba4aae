// The chip models are the hardware the module is tested against, so they
// keep their own register offsets, masks and rate codes, written from the
// parts' manuals, and never take them from module/regs/. A wrong offset or
// field in the module then reads or writes the wrong place in the models,
// and a test fails; were the two to share one constant, the same mistake
// would sit on both sides and every test would pass.
#include "sim/models/chips.h"

#include <algorithm>

namespace sim {

namespace {

// Every function of an agent: vendor and device identifier, revision.
constexpr unsigned kIdRegister = 0x000;
constexpr unsigned kRevisionRegister = 0x008;
constexpr uint32_t kRevisionMask = 0xFF;

// Socket, device 0 function 0.
constexpr unsigned kSocketLinkFieldRegister = 0xC0;  // bits 0..6 source, 8..14 field, 15 valid
// Set by the constructor along with a nonzero field. Training does not look at it: link_field_set
// tests bits 8..14 alone.
constexpr uint32_t kLinkFieldValid = 1u << 15;

// Link block A: physical layer.
constexpr unsigned kSocketRateCodes = 0x50;  // bits 0..6 current, 16..22 lowest, 24..30 highest
// Also covers bits 8..14, for which the overlay supplies 0, so they read 0 whatever was written
// there.
constexpr uint32_t kRateCodesMask = 0x7F7F7F7F;
constexpr unsigned kSocketRateTarget = 0x54;  // bits 0..6: the rate code for the next reset
constexpr uint32_t kRateCodeMask = 0x7F;
constexpr unsigned kSocketCapability = 0x68, kHubCapability = 0x828;
constexpr unsigned kCapCodeShift = 8, kFeaturesShift = 12;
constexpr unsigned kSocketSetup = 0x6C, kHubSetup = 0x82C;
constexpr uint32_t kHubTrigger = 1u << 0;  // writing it retrains the link's observations
constexpr unsigned kSocketLinkStatus = 0x80, kHubLinkStatus = 0x840;
constexpr uint32_t kLinkAlive = 1u << 0, kLinkTrained = 1u << 26;
constexpr unsigned kSocketParamX = 0xA4, kSocketParamY = 0x94, kSocketParamZ = 0x9C;
constexpr unsigned kHubParamX = 0x864, kHubParamY = 0x854, kHubParamZ = 0x85C;
// The swept value is what a hub at the other end of the link observes; see latch_sweep.
constexpr unsigned kSweptFieldShift = 16;    // register Z bits 16..23
constexpr unsigned kHubSweepStatus = 0x860;  // bits 24..31
constexpr uint32_t kSweepStatusMask = 0xFF000000;
constexpr unsigned kHubCountA = 0xA10, kHubCountB = 0xA14;
constexpr uint8_t kSweepStop = 0x40;

// Link block B: link layer.
constexpr unsigned kSocketRemoteKind = 0x50;
constexpr uint32_t kRemoteIsHub = 1u << 31;
constexpr unsigned kHubPeerReport = 0xCC;  // 0xCC, 0xD0, 0xD4, 0xD8
constexpr unsigned kHubLinkParams = 0xF8;

// I/O hub, device 20.
constexpr unsigned kHubDev = 20;
constexpr unsigned kHubStatus = 0x9C;  // function 0
constexpr uint32_t kSecondHubAttached = 1u << 25;
constexpr unsigned kHubToHubLinkShift = 28;
constexpr unsigned kSecondHubBusPair = 0x160;  // function 0, bytes 0x160 and 0x161
constexpr unsigned kResetControl = 0xCC;       // function 2
// Acts on the change from 0 to 1, not on the level; see cfg_write.
constexpr uint32_t kPlatformReset = 1u << 10;
constexpr unsigned kHubRate = 0xD0;  // function 2, bits 0..1
constexpr uint32_t kHubRateFieldMask = 0x3;
constexpr unsigned kStrap = 0xD4;  // function 2
// Fabric function (device 16, function 1): the hub's node id.
constexpr unsigned kFabricDev = 16, kFabricFn = 1;
constexpr unsigned kNodeIdRegister = 0x4C;
constexpr unsigned kNodeIdShift = 16;

// The socket family whose trained bit reads inverted at revision 0.
constexpr uint16_t kInvertedFamily = 0x2C40;
constexpr uint16_t kFamilyMask = 0xFFF0;

struct DevFn {
  uint8_t dev, fn;
};
// For device 2, an odd function is block A and an even one block B, and fn >> 2 is the link:
// function 5 is block A of link 1. block_a and block_b compute the same numbers and must stay in
// step with this table.
constexpr DevFn kSocketFunctions[] = {{0, 0}, {2, 0}, {2, 1}, {2, 4}, {2, 5}, {3, 0}};
// A function missing here gets no role, and its accesses go straight to the register file. The
// functions that block_a and block_b return for a hub must be listed.
constexpr DevFn kHubFunctions[] = {{20, 0}, {20, 1}, {20, 2}, {13, 0}, {13, 1}, {13, 3}, {13, 7},
                                   {14, 0}, {16, 0}, {16, 1}, {17, 0}, {17, 1}, {22, 0}};

// Indexed by the hub's two-bit rate field. Field 3 has no entry, and hub_field_rate_code turns it
// into 0.
constexpr uint8_t kRateCodes[] = {18, 22, 24};

bool in_range(uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; }

}  // namespace

uint8_t hub_field_rate_code(uint8_t field) { return field < 3 ? kRateCodes[field] : 0; }

// Maps the one-based index to the field: index 2 gives field 1, whose code is 22. Any index
// outside 1..3 gives field 3, which has no rate, so a hub set to it cannot train.
uint8_t hub_field_for_rate_index(uint8_t index) { return index >= 1 && index <= 3 ? uint8_t(index - 1) : 3; }

// Entry 0 of roles_ is a placeholder, so that a 0 in role_of_ can mean "no role" for a function.
// Values in given are bdf << 12 | offset, the dwords that take precedence over the models.
ChipModels::ChipModels(const PlatformDescription& desc, Machine& m, const std::vector<uint32_t>& given)
    : desc_(desc), role_of_(1u << 16, 0), roles_(1), given_(given) {
  // add_role and init_register search this list by bisection, so it has to be sorted before either
  // is called.
  std::sort(given_.begin(), given_.end());
  for (unsigned a = 0; a < kAgents; ++a) {
    const AgentDesc& ag = desc_.agents[a];
    if (!ag.defined) continue;
    if (is_socket_agent(a)) {
      for (const DevFn& f : kSocketFunctions) {
        const bool link_a = f.dev == 2 && (f.fn & 1), link_b = f.dev == 2 && !(f.fn & 1);
        add_role(m, a, f.dev, f.fn, link_a ? kRoleSocketA : link_b ? kRoleSocketB : kRolePlain, f.fn >> 2);
      }
      // A source of 1 and a field of 3 give 0x8301. A field of 0 leaves the valid bit clear, and
      // the socket's links then stay untrained until something writes a field.
      init_register(
          m, make_bdf(ag.bus, 0, 0), kSocketLinkFieldRegister,
          (ag.link_field_source & 0x7Fu) | uint32_t(ag.link_field & 0x7F) << 8 | (ag.link_field ? kLinkFieldValid : 0));
    } else {
      for (const DevFn& f : kHubFunctions) {
        Kind k = kRolePlain;
        if (f.dev == 13 && f.fn <= 1) k = kRoleHubA;
        if ((f.dev == 16 || f.dev == 17) && f.fn == 0) k = kRoleHubB;
        if (f.dev == kHubDev && f.fn == 0) k = kRoleHubStatus;
        if (f.dev == kHubDev && f.fn == 2) k = kRoleHubControl;
        // Only the link blocks belong to a link end; the hub's own functions are link 0.
        const unsigned link = k == kRoleHubA ? f.fn : k == kRoleHubB ? f.dev - 16 : 0;
        add_role(m, a, f.dev, f.fn, k, link);
      }
      uint32_t status = 0;
      if (a == kHub0 && desc_.agents[kHub1].defined) status |= kSecondHubAttached;
      // Reports the first link that leads to another hub. The break matters, since a second link
      // number OR-ed into the same bits would spoil the first. With a second hub defined and link
      // 1 joining them, the status of the first hub is 0x12000000.
      for (unsigned l = 0; l < kLinksPerAgent; ++l) {
        const LinkDesc& ls = ag.links[l];
        if (ls.wired && !is_socket_agent(ls.far.agent)) {
          status |= uint32_t(l) << kHubToHubLinkShift;
          break;
        }
      }
      init_register(m, make_bdf(ag.bus, kHubDev, 0), kHubStatus, status);
      if (a == kHub0) {
        const AgentDesc& h1 = desc_.agents[kHub1];
        uint8_t bus = 1, limit = 0;  // the bus above its limit: no second hub
        // An explicitly given pair wins over the second hub's real bus, so a platform can report a
        // pair that does not match it.
        if (ag.second_hub_given) {
          bus = ag.second_hub_bus;
          limit = ag.second_hub_limit;
        } else if (h1.defined) {
          bus = limit = h1.bus;
        }
        init_register(m, make_bdf(0, kHubDev, 0), kSecondHubBusPair, bus | uint32_t(limit) << 8);
      }
      init_register(m, make_bdf(ag.bus, kHubDev, 2), kHubRate, ag.rate_field & kHubRateFieldMask);
      init_register(m, make_bdf(ag.bus, kHubDev, 2), kStrap, ag.strap);
      init_register(m, make_bdf(ag.bus, kFabricDev, kFabricFn), kNodeIdRegister,
                    uint32_t(ag.node_id & 0x3F) << kNodeIdShift);
    }
    for (unsigned l = 0; l < kLinksPerAgent; ++l) {
      const EndRef e{uint8_t(a), uint8_t(l)};
      const LinkDesc& ls = ag.links[l];
      init_register(m, block_a(e), is_socket_agent(a) ? kSocketCapability : kHubCapability,
                    uint32_t(ls.cap_code & 7) << kCapCodeShift | uint32_t(ls.features & 7) << kFeaturesShift);
      if (is_socket_agent(a)) socket_rate_[a][l] = ls.power_on_rate;
      // The peer report names the far agent's node id: its upper bits in
      // bits 8..12 of the first word, its low three bits as the position
      // of the one nonzero byte of the last two words, first byte highest.
      if (!is_socket_agent(a) && ls.wired) {
        // Node id 13 is 1 * 8 + 5: r[0] becomes 0x100, and position 5 falls in r[3] as 1 << 16,
        // the second byte from the top.
        const uint8_t node = desc_.agents[ls.far.agent].node_id;
        uint32_t* r = peer_report_[a][l];
        r[0] = uint32_t(node >> 3 & 0x1F) << 8;
        r[1] = ls.far.link;
        const unsigned k = node & 7;
        r[2 + k / 4] = 1u << (8 * (3 - k % 4));
      }
    }
  }
  // Taken once the registers are filled in, so that power_on can return to this state without
  // repeating the setup. reset also takes the APIC base from it.
  power_on_cpu_ = m.cpu();
  power_on_regs_ = m.regs();
  // Read back from the register rather than the description, because a given dword may have kept
  // init_register from writing the described field.
  for (unsigned h = 0; h < 2; ++h)
    if (desc_.agents[kHub0 + h].defined)
      hub_field_[h] =
          uint8_t(m.regs().read32(make_bdf(desc_.agents[kHub0 + h].bus, kHubDev, 2), kHubRate) & kHubRateFieldMask);
  // Has to come last, as it uses the socket rates, the hub fields and the link field registers set
  // up above.
  train(m);
}

// Replaces the whole register file and processor state, so everything written since is lost. The
// registers must be restored before the hub fields are read from them. The two reset counters are
// left running.
void ChipModels::power_on(Machine& m) {
  m.regs() = power_on_regs_;
  m.cpu() = power_on_cpu_;
  for (unsigned a = 0; a < 2; ++a)
    for (unsigned l = 0; l < kLinksPerAgent; ++l) socket_rate_[a][l] = desc_.agents[a].links[l].power_on_rate;
  for (unsigned h = 0; h < 2; ++h)
    if (desc_.agents[kHub0 + h].defined)
      hub_field_[h] =
          uint8_t(m.regs().read32(make_bdf(desc_.agents[kHub0 + h].bus, kHubDev, 2), kHubRate) & kHubRateFieldMask);
  // A request to drop the next reset does not carry over a power cycle.
  drop_next_reset_ = false;
  train(m);
}

void ChipModels::add_role(Machine& m, unsigned agent, unsigned dev, unsigned fn, Kind kind, unsigned link) {
  const Bdf bdf = make_bdf(desc_.agents[agent].bus, dev, fn);
  m.regs().define(bdf);
  Role r;
  r.kind = kind;
  r.agent = uint8_t(agent);
  r.link = uint8_t(link);
  r.bdf = bdf;
  const uint32_t lo = uint32_t(bdf) << 12, hi = lo | 0xFFF;
  // The list is sorted, so the dwords of one function lie together: bdf 0xA2 covers 0xA2000 to
  // 0xA2FFF. The role keeps just their 12-bit offsets.
  for (auto it = std::lower_bound(given_.begin(), given_.end(), lo); it != given_.end() && *it <= hi; ++it)
    r.given.push_back(uint16_t(*it & 0xFFF));
  // The index is taken before the push, so it is that of the new entry. It is stored in a byte,
  // which limits the table to 255 real roles.
  role_of_[bdf] = uint8_t(roles_.size());
  roles_.push_back(std::move(r));
}

// Leaves a given dword alone, so a value from the scenario wins over the one derived from the
// platform.
void ChipModels::init_register(Machine& m, Bdf bdf, unsigned off, uint32_t value) {
  if (!std::binary_search(given_.begin(), given_.end(), uint32_t(bdf) << 12 | off)) m.regs().write32(bdf, off, value);
}

// Compares whole dword offsets, so the caller must have cleared the low two bits.
bool ChipModels::is_given(const Role& r, unsigned dword) const {
  for (uint16_t g : r.given)
    if (g == dword) return true;
  return false;
}

// On link 1, this is device 2 function 5 for a socket and device 13 function 1 for a hub.
Bdf ChipModels::block_a(EndRef e) const {
  const uint8_t bus = desc_.agents[e.agent].bus;
  return is_socket_agent(e.agent) ? make_bdf(bus, 2, 1 + 4 * e.link) : make_bdf(bus, 13, e.link);
}

// On link 1, this is device 2 function 4 for a socket and device 17 function 0 for a hub.
Bdf ChipModels::block_b(EndRef e) const {
  const uint8_t bus = desc_.agents[e.agent].bus;
  return is_socket_agent(e.agent) ? make_bdf(bus, 2, 4 * e.link) : make_bdf(bus, 16 + e.link, 0);
}

// Supplies the bits that come from the model rather than the register file: mask marks them and
// value holds them. When it returns false neither is set, and the stored register stands as it is.
bool ChipModels::overlay(const Role& r, unsigned dword, uint32_t& mask, uint32_t& value) const {
  const AgentDesc& ag = desc_.agents[r.agent];
  if (dword == kIdRegister) {
    mask = ~0u;
    value = ag.vendor_id | uint32_t(ag.device_id) << 16;
    return true;
  }
  if (dword == kRevisionRegister) {
    mask = kRevisionMask;
    value = ag.revision;
    return true;
  }
  const EndRef e{r.agent, r.link};
  const EndState& s = ends_[r.agent][r.link];
  switch (r.kind) {
    case kRoleSocketA:
      if (dword == kSocketRateCodes) {
        const LinkDesc& ls = desc_.link(e);
        mask = kRateCodesMask;
        // A current and lowest code of 18 with a highest of 24 reads 0x18120012.
        value = s.rate_code | uint32_t(ls.min_rate) << 16 | uint32_t(ls.max_rate) << 24;
        return true;
      }
      if (dword == kSocketLinkStatus) {
        // One socket part reports its trained bit the other way round.
        const bool inverted = (ag.device_id & kFamilyMask) == kInvertedFamily && ag.revision == 0;
        mask = kLinkAlive | kLinkTrained;
        // The inequality works as an exclusive or: on the inverted part a trained link reads 0 and
        // an untrained one reads 1.
        value = (s.wired ? kLinkAlive : 0) | (s.trained != inverted ? kLinkTrained : 0);
        return true;
      }
      return false;
    case kRoleSocketB:
      if (dword == kSocketRemoteKind) {
        const LinkDesc& ls = desc_.link(e);
        mask = kRemoteIsHub;
        // Depends on the wiring alone, not on training. An unwired link reads 0, the same as one
        // that leads to a socket.
        value = ls.wired && !is_socket_agent(ls.far.agent) ? kRemoteIsHub : 0;
        return true;
      }
      return false;
    case kRoleHubA:
      switch (dword) {
        case kHubLinkStatus:
          mask = kLinkAlive | kLinkTrained;
          value = (s.wired ? kLinkAlive : 0) | (s.trained ? kLinkTrained : 0);
          return true;
        case kHubSweepStatus:
          mask = kSweepStatusMask;
          value = uint32_t(s.sweep_status) << 24;
          return true;
        case kHubCountA:
          mask = ~0u;
          value = s.count_a;
          return true;
        case kHubCountB:
          mask = ~0u;
          value = s.count_b;
          return true;
      }
      return false;
    case kRoleHubB:
      if (dword >= kHubPeerReport && dword < kHubPeerReport + 16) {
        mask = ~0u;
        // The four words cover 0xCC to 0xDB, so 0xD4 selects word (0xD4 - 0xCC) / 4 = 2.
        value = peer_report_[r.agent][r.link][(dword - kHubPeerReport) / 4];
        return true;
      }
      return false;
    default:
      return false;
  }
}

uint32_t ChipModels::cfg_read(Machine& m, Bdf bdf, unsigned off, unsigned width) {
  const uint8_t ri = role_of_[bdf];
  if (ri == 0) return m.regs().read(bdf, off, width);
  const Role& r = roles_[ri];
  const unsigned dword = off & 0xFFC;
  uint32_t v = m.regs().read32(bdf, dword);
  uint32_t mask, value;
  // The order of the test matters: mask and value are unset unless overlay returned true. A given
  // dword skips the model and reads as stored.
  if (overlay(r, dword, mask, value) && !is_given(r, dword)) v = (v & ~mask) | (value & mask);
  if (width == 4) return v;
  // Narrow reads are cut from the merged dword, so they see the model's bits too. One byte at 0xC1
  // is dword 0xC0 shifted right by 8.
  return (v >> (8 * (off & 3))) & (width == 2 ? 0xFFFFu : 0xFFu);
}

// Stores every write in the register file, even to bits that overlay covers; those simply do not
// show on the next read. Two registers also have effects, which run after the store so that they
// see the new value.
void ChipModels::cfg_write(Machine& m, Bdf bdf, unsigned off, unsigned width, uint32_t value) {
  const uint8_t ri = role_of_[bdf];
  if (ri == 0) {
    m.regs().write(bdf, off, width, value);
    return;
  }
  const Role& r = roles_[ri];
  // The offset is rounded down to its dword because bit 10 lies in the byte at 0xCD, so a one-byte
  // write there must count as well.
  const bool reset_control = r.kind == kRoleHubControl && r.agent == kHub0 && (off & 0xFFC) == kResetControl;
  const uint32_t before = reset_control ? m.regs().read32(bdf, kResetControl) : 0;
  m.regs().write(bdf, off, width, value);
  if (reset_control) {
    const uint32_t after = m.regs().read32(bdf, kResetControl);
    // Writing 1 over 1 does nothing. A completed reset clears the bit, but a dropped one leaves it
    // set, and then it must be cleared before another reset can start.
    if (!(before & kPlatformReset) && (after & kPlatformReset)) {
      // Counts the requests, including those that reset drops, whereas resets_ counts the resets
      // carried out.
      ++module_resets_;
      reset(m);
    }
  } else if (r.kind == kRoleHubA && off == kHubSetup && (value & kHubTrigger)) {
    const EndRef e{r.agent, r.link};
    latch_sweep(m, e);
    const LinkDesc& ls = desc_.link(e);
    // Retraining affects both ends, so a hub at the far end refreshes its observations too. A
    // socket has none to refresh.
    if (ls.wired && !is_socket_agent(ls.far.agent)) latch_sweep(m, ls.far);
  }
}

// Looks at the live register, not the description, so a field written at run time counts at the
// next reset.
bool ChipModels::link_field_set(Machine& m, unsigned socket) const {
  const uint32_t v = m.regs().read32(make_bdf(desc_.agents[socket].bus, 0, 0), kSocketLinkFieldRegister);
  return (v >> 8 & 0x7F) != 0;
}

// Gives 0 when the end has no usable rate: field 3 on a hub, or a socket code outside the link's
// limits.
uint8_t ChipModels::end_rate(EndRef e) const {
  if (!is_socket_agent(e.agent)) return hub_field_rate_code(hub_field_[e.agent - kHub0]);
  const LinkDesc& ls = desc_.link(e);
  const uint8_t code = socket_rate_[e.agent][e.link];
  return in_range(code, ls.min_rate, ls.max_rate) ? code : 0;
}

// A link trains at a reset when it is wired, every socket on it has its
// link field set, and both ends run the same supported rate.
void ChipModels::train(Machine& m) {
  for (unsigned a = 0; a < kAgents; ++a) {
    if (!desc_.agents[a].defined) continue;
    for (unsigned l = 0; l < kLinksPerAgent; ++l) {
      const EndRef e{uint8_t(a), uint8_t(l)};
      const LinkDesc& ls = desc_.link(e);
      EndState& s = ends_[a][l];
      s.wired = ls.wired;
      // A socket reports its code even when it is outside the link's limits, although end_rate
      // gives 0 for it and the link stays down.
      s.rate_code = is_socket_agent(a) ? socket_rate_[a][l] : end_rate(e);
      s.trained = false;
      if (ls.wired) {
        const uint8_t near = end_rate(e), far = end_rate(ls.far);
        const bool fields = (!is_socket_agent(a) || link_field_set(m, a)) &&
                            (!is_socket_agent(ls.far.agent) || link_field_set(m, ls.far.agent));
        // The test against 0 is needed because two ends without a usable rate would otherwise
        // compare equal and train.
        s.trained = fields && near != 0 && near == far;
      }
      snapshot(m, e);
    }
  }
  for (unsigned a = kHub0; a < kAgents; ++a)
    if (desc_.agents[a].defined)
      for (unsigned l = 0; l < kLinksPerAgent; ++l) latch_sweep(m, EndRef{uint8_t(a), uint8_t(l)});
}

// Records the settings in force when the link was trained. Later writes change the registers but
// not this copy, until training runs again.
void ChipModels::snapshot(Machine& m, EndRef e) {
  EndState& s = ends_[e.agent][e.link];
  const Bdf a = block_a(e);
  const bool socket = is_socket_agent(e.agent);
  const RegisterFile& regs = m.regs();
  s.setup = regs.read32(a, socket ? kSocketSetup : kHubSetup);
  s.param_x = regs.read32(a, socket ? kSocketParamX : kHubParamX);
  s.param_y = regs.read32(a, socket ? kSocketParamY : kHubParamY);
  s.param_z = regs.read32(a, socket ? kSocketParamZ : kHubParamZ);
  s.link_params = socket ? 0 : regs.read32(block_b(e), kHubLinkParams);
}

// A hub link end observes the signal its far end sends, as set by the far
// end's swept field, whenever the link retrains.
void ChipModels::latch_sweep(Machine& m, EndRef e) {
  EndState& s = ends_[e.agent][e.link];
  const LinkDesc& ls = desc_.link(e);
  // Cleared first, so an untrained link or a value outside both ranges leaves zeros rather than
  // the previous observation.
  s.sweep_status = 0;
  s.count_a = s.count_b = 0;
  if (!s.trained) return;
  const Bdf far_a = block_a(ls.far);
  // Reads the far end's register as it is now, not its snapshot, so a new swept value takes effect
  // on a trigger without a reset. 0x00250000 gives the value 0x25.
  const uint32_t z = m.regs().read32(far_a, is_socket_agent(ls.far.agent) ? kSocketParamZ : kHubParamZ);
  const uint8_t v = uint8_t(z >> kSweptFieldShift);
  const SweepWindow& w = ls.sweep;
  // Tested before the window, so a value in both ranges reports the stop status with zero counts.
  if (w.has_stop && in_range(v, w.stop_lo, w.stop_hi)) {
    s.sweep_status = kSweepStop;
  } else if (in_range(v, w.window_lo, w.window_hi)) {
    s.sweep_status = w.status;
    s.count_a = w.count_a;
    s.count_b = w.count_b;
  }
}

// The trained flag has to be cleared before latch_sweep runs, which then leaves that hub end's
// observations at zero. The wired flag stays, so the link still reads as alive.
void ChipModels::drop_training(Machine& m, EndRef e) {
  for (const EndRef end : {e, desc_.link(e).far}) {
    ends_[end.agent][end.link].trained = false;
    if (!is_socket_agent(end.agent)) latch_sweep(m, end);
  }
}

void ChipModels::reset(Machine& m) {
  // Swallows a single reset: rates, registers and training all stay as they were, and the next
  // request goes through.
  if (drop_next_reset_) {
    drop_next_reset_ = false;
    return;
  }
  for (unsigned a = 0; a < 2; ++a) {
    if (!desc_.agents[a].defined) continue;
    for (unsigned l = 0; l < kLinksPerAgent; ++l) {
      const uint8_t target =
          uint8_t(m.regs().read32(block_a(EndRef{uint8_t(a), uint8_t(l)}), kSocketRateTarget) & kRateCodeMask);
      // A target of 0 means none was set, so the socket keeps its current rate.
      if (target) socket_rate_[a][l] = target;
    }
  }
  for (unsigned h = 0; h < 2; ++h) {
    const AgentDesc& ag = desc_.agents[kHub0 + h];
    if (!ag.defined) continue;
    const Bdf ctl = make_bdf(ag.bus, kHubDev, 2);
    // This is where a written rate field takes effect; until a reset the hub keeps running at the
    // old one.
    hub_field_[h] = uint8_t(m.regs().read32(ctl, kHubRate) & kHubRateFieldMask);
    // Clears the request bit so that the next write of 1 is a change again. It writes to the
    // register file directly, which does not pass through cfg_write.
    if (h == 0) m.regs().write32(ctl, kResetControl, m.regs().read32(ctl, kResetControl) & ~kPlatformReset);
  }
  // Of the processor state, just the APIC base returns to its power-on value. The register file is
  // kept, which is how the new rates get through.
  m.cpu().apic_base_msr = power_on_cpu_.apic_base_msr;
  ++resets_;
  train(m);
}

// Changes the register of each defined hub and keeps its other bits. The running rate follows at
// the next reset, while power_on brings back the original field.
void ChipModels::set_hub_rate_field(Machine& m, uint8_t field) {
  for (unsigned h = kHub0; h < kAgents; ++h) {
    const AgentDesc& ag = desc_.agents[h];
    if (!ag.defined) continue;
    const Bdf ctl = make_bdf(ag.bus, kHubDev, 2);
    m.regs().write32(ctl, kHubRate,
                     (m.regs().read32(ctl, kHubRate) & ~kHubRateFieldMask) | (field & kHubRateFieldMask));
  }
}

}  // namespace sim
