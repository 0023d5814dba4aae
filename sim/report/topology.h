// The platform as discovery left it in the LinkContext of a final HostBlock:
// agents with bus, node id and revision, link ends with their trained state,
// rate code and mark, and which end faces which. As text, DOT or SVG.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/records.h"

namespace sim {

class TopologyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LinkEnd {
  unsigned agent = 0;  // 0 socket 0, 1 socket 1, 2 I/O hub 0, 3 I/O hub 1
  unsigned link = 0;
  bool operator==(const LinkEnd&) const = default;
};

struct TopoLink {
  bool active = false, trained = false, marked = false;
  uint8_t cur_rate_code = 0, min_rate_code = 0, max_rate_code = 0;
  enum class Peer : uint8_t { kNone, kEnd, kElsewhere } peer = Peer::kNone;
  LinkEnd far;                // when peer is kEnd
  uint32_t peer_address = 0;  // as recorded, for kElsewhere
};

struct TopoAgent {
  bool present = false, is_local = false;
  // Recorded present, but its device id reads all ones: nothing answered
  // there (I/O hub 0 is recorded whatever its probe reads). Not present.
  bool unanswered = false;
  uint8_t bus = 0, node_id = 0, revision = 0, link_count = 0;
  uint16_t device_id = 0;
  TopoLink links[linkinit::kLinksPerAgent];
};

struct Topology {
  TopoAgent agents[linkinit::kAgentCount];
  bool single_socket_mode = false;
  std::string caption;  // how the call that left the block ended, if known
  // The cables a [platform] describes, each once, drawn over what discovery
  // found: one that did not come up (not paired and trained at both ends) in red.
  std::vector<std::pair<LinkEnd, LinkEnd>> described;
};

// Whether discovery paired the two ends with each other and both trained.
bool cable_up(const Topology& t, const LinkEnd& a, const LinkEnd& b);

// From the bytes of a HostBlock placed at block_phys: the LinkContext at
// offset 0x31C, its record addresses taken relative to block_phys.
Topology read_topology(const std::vector<uint8_t>& block, uint32_t block_phys);

std::string agent_name(unsigned agent);  // "socket 0", "I/O hub 1"
std::string topology_text(const Topology& t);
std::string topology_dot(const Topology& t);
// Runs graphviz's dot (from PATH) with -Tsvg on the DOT text; throws
// TopologyError when dot is missing or fails.
std::string svg_from_dot(const std::string& dot);

}  // namespace sim
