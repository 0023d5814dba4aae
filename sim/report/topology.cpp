/*
 * Turns the raw bytes of a HostBlock into a Topology and renders that as text, as a DOT graph or,
 * through graphviz, as SVG. read_topology resolves each recorded peer address to a link end, to
 * nothing, or to an address elsewhere; the renderers then work from the Topology alone. Both get
 * their edges from rows_of and their wording from link_facts, so text and picture agree.
 * read_topology leaves the caption and the described wiring unset, and the renderers add their
 * parts for these only when they are filled in.
 */
#include "sim/report/topology.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "context/outcome.h"
#include "core/codes.h"
#include "sim/base/hex.h"
#include "sim/engine/layout.h"

extern char** environ;

namespace sim {

using linkinit::AgentRecord;
using linkinit::HostBlock;
using linkinit::kAgentCount;
using linkinit::kLinksPerAgent;
using linkinit::LinkContext;
using linkinit::LinkRecord;

namespace {

constexpr size_t kContextOffset = offsetof(HostBlock, context);
constexpr size_t kLinksOffset = offsetof(AgentRecord, links);

bool is_socket(unsigned agent) { return agent < linkinit::kSocketCount; }

// The link record a recorded address names, if it names one of this block.
bool end_at(uint32_t addr, uint32_t block_phys, LinkEnd& end) {
  // Signed 64-bit arithmetic makes an address below the block come out negative; in uint32_t it
  // would wrap to a large offset.
  const int64_t off = int64_t(addr) - int64_t(block_phys) - int64_t(kContextOffset);
  if (off < 0 || off >= int64_t(kAgentCount * sizeof(AgentRecord))) return false;
  const size_t agent = size_t(off) / sizeof(AgentRecord), in = size_t(off) % sizeof(AgentRecord);
  // The address must be the first byte of a link record, not somewhere inside one. Testing against
  // kLinksOffset first keeps the unsigned subtraction from wrapping for addresses in the agent's
  // leading fields.
  if (in < kLinksOffset || (in - kLinksOffset) % sizeof(LinkRecord)) return false;
  end = {unsigned(agent), unsigned((in - kLinksOffset) / sizeof(LinkRecord))};
  return true;
}

std::string end_name(const LinkEnd& e) { return agent_name(e.agent) + " link " + std::to_string(e.link); }
// A single number per end, agent first and then link, used to decide which end of a mutual pair
// carries the row.
unsigned order(const LinkEnd& e) { return e.agent * kLinksPerAgent + e.link; }

const TopoLink& link_of(const Topology& t, const LinkEnd& e) { return t.agents[e.agent].links[e.link]; }

// Ends the records say something about: the first link_count links of a
// present agent, and any end with a peer recorded.
bool listed(const Topology& t, const LinkEnd& e) {
  const TopoAgent& a = t.agents[e.agent];
  return (a.present && e.link < a.link_count) || link_of(t, e).peer != TopoLink::Peer::kNone;
}

std::string rate_text(uint8_t code) {
  // A code without an index is still printed with its number, so an unexpected value in the record
  // stays visible.
  const uint8_t index = linkinit::rate_index_of_code(code);
  return "rate code " + std::to_string(code) + " (" +
         (index == linkinit::kRateIndexNone ? std::string("no rate index") : "index " + std::to_string(index)) + ")";
}

// One link's facts in words, from one end or both.
std::vector<std::string> link_facts(const Topology& t, const LinkEnd& a, const LinkEnd* b) {
  std::vector<std::string> out;
  const TopoLink& la = link_of(t, a);
  // With no second end there is nothing to compare, so the facts are this end's own. Training is
  // mentioned only for an active link, and a rate only for an active link of a socket.
  if (!b) {
    out.push_back(la.active ? "active" : "inactive");
    if (la.active) out.push_back(la.trained ? "trained" : "not trained");
    if (la.active && is_socket(a.agent)) out.push_back(rate_text(la.cur_rate_code));
    if (la.marked) out.push_back("marked");
    return out;
  }
  const TopoLink& lb = link_of(t, *b);
  if (!la.active || !lb.active)
    out.push_back(!la.active && !lb.active ? "inactive at both ends" : "inactive at " + end_name(la.active ? *b : a));
  if (la.trained && lb.trained)
    out.push_back("trained");
  else if (la.trained || lb.trained)
    out.push_back("trained at " + end_name(la.trained ? a : *b) + " only");
  else
    out.push_back("not trained");
  // Only an active socket end has a say in the rate; a hub's code is ignored. Between a socket and
  // a hub the socket's code is printed, and between two sockets with codes 5 and 7 both are
  // printed with their ends.
  const bool ra = is_socket(a.agent) && la.active, rb = is_socket(b->agent) && lb.active;
  if (ra && rb && la.cur_rate_code != lb.cur_rate_code)
    out.push_back("rate code " + std::to_string(la.cur_rate_code) + " at " + end_name(a) + ", " +
                  std::to_string(lb.cur_rate_code) + " at " + end_name(*b));
  else if (ra || rb)
    out.push_back(rate_text(ra ? la.cur_rate_code : lb.cur_rate_code));
  if (la.marked && lb.marked)
    out.push_back("marked at both ends");
  else if (la.marked || lb.marked)
    out.push_back("marked at " + end_name(la.marked ? a : *b));
  // b was taken from the peer that a records, so a's side of the pairing holds already and only
  // b's record can disagree. It may name nothing, a third end, or an address that is no link
  // record.
  if (lb.peer == TopoLink::Peer::kNone)
    out.push_back("one-way: " + end_name(*b) + " records no far end");
  else if (!(lb.peer == TopoLink::Peer::kEnd && lb.far == a))
    out.push_back("one-way: " + end_name(*b) + " records " +
                  (lb.peer == TopoLink::Peer::kEnd ? end_name(lb.far) : "an address outside the link records"));
  return out;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : sep) + p;
  return s;
}

// One line of the text or one edge of the graph. `b` means something only when `two` is set and
// `elsewhere` only when `is_elsewhere` is; with both flags false the end has no peer recorded.
struct Row {
  LinkEnd a;
  bool two = false;  // b is another link end
  LinkEnd b;
  uint32_t elsewhere = 0;  // address recorded that names no link end
  bool is_elsewhere = false;
};

// Every link once: a symmetric pair at its first end, anything else at each end.
std::vector<Row> rows_of(const Topology& t) {
  std::vector<Row> rows;
  for (unsigned ag = 0; ag < kAgentCount; ++ag) {
    for (unsigned l = 0; l < kLinksPerAgent; ++l) {
      const LinkEnd e{ag, l};
      if (!listed(t, e)) continue;
      const TopoLink& link = link_of(t, e);
      Row r;
      r.a = e;
      if (link.peer == TopoLink::Peer::kEnd) {
        const TopoLink& far = link_of(t, link.far);
        // Mutual means each end names the other. If A names B but B names C, A and B each keep a
        // row of their own, so the mismatch shows.
        const bool mutual = far.peer == TopoLink::Peer::kEnd && far.far == e;
        // The later end of a mutual pair is dropped because the earlier one has its row already.
        // The comparison is strict, so an end that names itself is still listed once.
        if (mutual && order(link.far) < order(e) && listed(t, link.far)) continue;
        r.two = true;
        r.b = link.far;
      } else if (link.peer == TopoLink::Peer::kElsewhere) {
        r.is_elsewhere = true;
        r.elsewhere = link.peer_address;
      }
      rows.push_back(r);
    }
  }
  return rows;
}

std::string summary(const Topology& t) {
  unsigned sockets = 0, hubs = 0;
  // The conditional picks which counter to add to, and the present flag adds 0 or 1.
  for (unsigned a = 0; a < kAgentCount; ++a) (is_socket(a) ? sockets : hubs) += t.agents[a].present;
  return std::to_string(sockets) + (sockets == 1 ? " socket, " : " sockets, ") + std::to_string(hubs) +
         (hubs == 1 ? " I/O hub" : " I/O hubs") + (t.single_socket_mode ? ", single-socket mode" : "");
}

std::string dot_id(unsigned agent) {
  // Agents 0 and 1 are the sockets and hub numbers start again from 0, so agent 2 becomes hub0.
  // The id has no spaces or slashes, so DOT takes it without quotes, unlike agent_name's text.
  return is_socket(agent) ? "socket" + std::to_string(agent) : "hub" + std::to_string(agent - 2);
}

}  // namespace

std::string agent_name(unsigned agent) {
  return is_socket(agent) ? "socket " + std::to_string(agent) : "I/O hub " + std::to_string(agent - 2);
}

// block_phys is the address the block had when its peer pointers were recorded; with another base
// the same pointers would resolve to wrong ends or to none. A block longer than kHostBlockSize is
// accepted and its tail ignored.
Topology read_topology(const std::vector<uint8_t>& block, uint32_t block_phys) {
  if (block.size() < kHostBlockSize)
    throw TopologyError("the HostBlock has " + std::to_string(block.size()) + " bytes, expected " +
                        std::to_string(kHostBlockSize));
  LinkContext c;
  // Copied out rather than cast in place, since a position inside a byte vector need not be
  // aligned for LinkContext.
  std::memcpy(&c, block.data() + kContextOffset, sizeof c);
  Topology t;
  t.single_socket_mode = c.single_socket_mode == 1;
  for (unsigned ag = 0; ag < kAgentCount; ++ag) {
    const AgentRecord& r = c.agents[ag];
    TopoAgent& a = t.agents[ag];
    // A device id of all ones is what a PCI read returns when nothing answers. Such an agent
    // counts as not present from here on, but its link records are still copied, so a peer
    // recorded there is still listed.
    a.unanswered = r.present && r.device_id == 0xFFFF;
    a.present = r.present && !a.unanswered;
    a.is_local = r.is_local;
    a.bus = r.bus;
    a.node_id = r.node_id;
    a.revision = r.revision;
    a.device_id = r.device_id;
    a.link_count = r.link_count;
    for (unsigned l = 0; l < kLinksPerAgent; ++l) {
      const LinkRecord& lr = r.links[l];
      TopoLink& tl = a.links[l];
      tl.active = lr.active;
      tl.trained = lr.trained;
      tl.marked = lr.marked;
      tl.cur_rate_code = lr.cur_rate_code;
      tl.min_rate_code = lr.min_rate_code;
      tl.max_rate_code = lr.max_rate_code;
      tl.peer_address = lr.peer;
      // Zero is tested first because it stands for no peer, not for an address. end_at writes
      // tl.far only when it succeeds, so far is valid for kEnd alone; peer_address keeps the raw
      // value in every case.
      if (lr.peer == 0)
        tl.peer = TopoLink::Peer::kNone;
      else if (end_at(lr.peer, block_phys, tl.far))
        tl.peer = TopoLink::Peer::kEnd;
      else
        tl.peer = TopoLink::Peer::kElsewhere;
    }
  }
  return t;
}

// Strict on purpose: both ends must name each other, be active and trained, and belong to present
// agents. The test is symmetric, so the order of a and b does not matter.
bool cable_up(const Topology& t, const LinkEnd& a, const LinkEnd& b) {
  const TopoLink &la = link_of(t, a), &lb = link_of(t, b);
  const bool paired = la.peer == TopoLink::Peer::kEnd && la.far == b && lb.peer == TopoLink::Peer::kEnd && lb.far == a;
  return paired && la.active && lb.active && la.trained && lb.trained && t.agents[a.agent].present &&
         t.agents[b.agent].present;
}

std::string topology_text(const Topology& t) {
  std::string out = "topology: " + summary(t) + "\n";
  if (!t.caption.empty()) out += t.caption + "\n";
  out += "agents\n";
  for (unsigned ag = 0; ag < kAgentCount; ++ag) {
    const TopoAgent& a = t.agents[ag];
    char name[16];
    // Nine columns fit the longest name, "I/O hub 0". Link ends are padded to 16 below for the
    // same reason, "I/O hub 0 link 0" being 16 characters.
    std::snprintf(name, sizeof name, "%-9s", agent_name(ag).c_str());
    out += std::string("  ") + name + "  ";
    if (!a.present) {
      // The local case is tested first, so a local socket whose device id reads ffff gets the
      // message about its probe and not the general one.
      out += a.is_local     ? "absent (the local socket, but it did not answer its probe)\n"
             : a.unanswered ? "absent (recorded, but its device id reads ffff: nothing answered there)\n"
                            : "absent\n";
      continue;
    }
    out += "bus " + hex(a.bus, 2) + "  node " + hex(a.node_id, 2) + "  device " + hex(a.device_id, 4) + "  revision " +
           hex(a.revision, 2) + (a.is_local ? "  local" : "") + "\n";
  }
  out += "links\n";
  const std::vector<Row> rows = rows_of(t);
  if (rows.empty()) out += "  none\n";
  for (const Row& r : rows) {
    char a[32];
    std::snprintf(a, sizeof a, "%-16s", end_name(r.a).c_str());
    if (r.two) {
      char b[32];
      std::snprintf(b, sizeof b, "%-16s", end_name(r.b).c_str());
      out += std::string("  ") + a + "  --  " + b + "  " + join(link_facts(t, r.a, &r.b), ", ") + "\n";
    } else {
      std::string far =
          r.is_elsewhere ? "far end at " + hex(r.elsewhere, 8) + ", outside the link records" : "no far end recorded";
      // An inactive end with no peer is expected to have no far end, so the remark is left out
      // there. An address outside the records is shown even when the link is inactive.
      out += std::string("  ") + a + "  " + join(link_facts(t, r.a, nullptr), ", ") +
             (link_of(t, r.a).active || r.is_elsewhere ? ", " + far : "") + "\n";
    }
  }
  if (!t.described.empty()) {
    out += "described wiring\n";
    for (const auto& [a, b] : t.described) {
      char ea[32], eb[32];
      std::snprintf(ea, sizeof ea, "%-16s", end_name(a).c_str());
      std::snprintf(eb, sizeof eb, "%-16s", end_name(b).c_str());
      out += std::string("  ") + ea + "  --  " + eb + "  " +
             (cable_up(t, a, b) ? "up" : "NOT UP: discovery did not find it paired and trained") + "\n";
    }
  }
  return out;
}

namespace {

bool same_cable(const LinkEnd& a, const LinkEnd& b, const LinkEnd& x, const LinkEnd& y) {
  return (x == a && y == b) || (x == b && y == a);
}

// A described cable between these two ends that did not come up.
bool described_not_up(const Topology& t, const LinkEnd& a, const LinkEnd& b) {
  for (const auto& [x, y] : t.described)
    if (same_cable(a, b, x, y) && !cable_up(t, x, y)) return true;
  return false;
}

// The described cables not up that no row of discovery pairs: drawn as edges of their own.
std::vector<std::pair<LinkEnd, LinkEnd>> described_without_row(const Topology& t, const std::vector<Row>& rows) {
  std::vector<std::pair<LinkEnd, LinkEnd>> out;
  for (const auto& [a, b] : t.described) {
    if (cable_up(t, a, b)) continue;
    bool row = false;
    // A one-way row counts as a match too. The main edge loop colours that row red, so drawing the
    // cable here as well would show it twice.
    for (const Row& r : rows)
      if (r.two && same_cable(a, b, r.a, r.b)) row = true;
    if (!row) out.push_back({a, b});
  }
  return out;
}

}  // namespace

// Nodes are written before edges, and `drawn` must be complete by then: an agent named only by an
// edge would get graphviz's default node without label or style. An absent agent is therefore
// drawn, dashed and gray, whenever a row or a described cable touches it.
std::string topology_dot(const Topology& t) {
  std::string out = "graph topology {\n";
  // A long caption in lines of its own, so it does not widen the picture.
  std::string wrapped = t.caption;
  // Puts a backslash and an n, DOT's own line break, in place of each separator. Both are two
  // characters long and the new text cannot match again, so the search can resume at p.
  for (size_t p = wrapped.find("; "); p != std::string::npos; p = wrapped.find("; ", p)) wrapped.replace(p, 2, "\\n");
  std::string caption = summary(t) + (wrapped.empty() ? "" : "\\n" + wrapped) +
                        "\\ndashed: not trained at both ends; dotted: inactive at an end" +
                        (t.described.empty() ? "" : "; red: a described cable that did not come up");
  // Room between the agents, and end labels kept off the edge labels.
  out += "  graph [label=\"" + caption +
         "\", labelloc=t, fontname=\"sans-serif\", nodesep=1.6, ranksep=1.8, forcelabels=true];\n";
  out += "  node [shape=box, fontname=\"monospace\"];\n";
  out += "  edge [fontname=\"sans-serif\", fontsize=10, labelfontsize=9, labeldistance=3, labelangle=40];\n";
  bool drawn[kAgentCount] = {};
  const std::vector<Row> rows = rows_of(t);
  for (unsigned ag = 0; ag < kAgentCount; ++ag) drawn[ag] = t.agents[ag].present;
  for (const auto& [a, b] : t.described) drawn[a.agent] = drawn[b.agent] = true;
  auto described_down = [&](const LinkEnd& a, const LinkEnd& b) { return described_not_up(t, a, b); };
  const std::vector<std::pair<LinkEnd, LinkEnd>> red_extra = described_without_row(t, rows);
  for (const Row& r : rows) {
    drawn[r.a.agent] = true;
    if (r.two) drawn[r.b.agent] = true;
  }
  for (unsigned ag = 0; ag < kAgentCount; ++ag) {
    if (!drawn[ag]) continue;
    const TopoAgent& a = t.agents[ag];
    out += "  " + dot_id(ag) + " [label=\"" + agent_name(ag);
    // Each branch closes the label's quote itself, because style attributes may follow it; the
    // bracket is closed after both.
    if (a.present)
      out += "\\nbus " + hex(a.bus, 2) + "  node " + hex(a.node_id, 2) + "\\ndevice " + hex(a.device_id, 4) + " rev " +
             hex(a.revision, 2) + (a.is_local ? "\\nlocal" : "") + "\"" + (a.is_local ? ", style=bold" : "");
    else
      out += "\\nabsent\", style=dashed, color=gray";
    out += "];\n";
  }
  // Sockets in one row, I/O hubs in the row below.
  for (unsigned first : {0u, 2u}) {
    // A rank group is needed only to align two nodes. With one agent of the pair drawn it is
    // skipped, since naming the other here would create it.
    if (drawn[first] && drawn[first + 1]) out += "  { rank=same; " + dot_id(first) + "; " + dot_id(first + 1) + "; }\n";
  }
  auto end_label = [&](const LinkEnd& e) {
    return "link " + std::to_string(e.link) + (link_of(t, e).marked ? "\\nmarked" : "");
  };
  for (const Row& r : rows) {
    const TopoLink& la = link_of(t, r.a);
    std::string far_id;
    std::string style;
    std::vector<std::string> facts;
    if (r.two) {
      far_id = dot_id(r.b.agent);
      const TopoLink& lb = link_of(t, r.b);
      // Inactive outranks untrained: a link inactive at one end is dotted whatever its training.
      // With both ends active and only one trained, it is dashed.
      style = !la.active || !lb.active ? "dotted" : la.trained && lb.trained ? "solid" : "dashed";
      // Marks are left out here because end_label shows them at the end they belong to. "trained"
      // is matched whole, since the solid line already says it, so "trained at socket 0 link 1
      // only" stays in the label.
      for (const std::string& f : link_facts(t, r.a, &r.b))
        if (f.rfind("marked", 0) != 0 && f != "trained") facts.push_back(f);
    } else {
      // The far side needs a node of its own, and the id is built from agent and link, as in
      // open_socket0_1, so two open ends never meet in one point.
      far_id = "open_" + dot_id(r.a.agent) + "_" + std::to_string(r.a.link);
      out += "  " + far_id + " [shape=point];\n";
      style = !la.active ? "dotted" : la.trained ? "solid" : "dashed";
      for (const std::string& f : link_facts(t, r.a, nullptr))
        if (f != "marked" && f != "trained" && f != "active") facts.push_back(f);
      facts.push_back(r.is_elsewhere ? "far end outside the records" : "no far end");
    }
    // An open end names its link in the edge's own label: an end label
    // beside the box would sit on the box's border or another end's label.
    out += "  " + dot_id(r.a.agent) + " -- " + far_id + " [";
    if (r.two)
      out += "taillabel=\"" + end_label(r.a) + "\", headlabel=\"" + end_label(r.b) + "\", ";
    else
      facts.insert(facts.begin(), end_label(r.a));
    out += "label=\"" + join(facts, "\\n") + "\", style=" + style;
    if (r.two && described_down(r.a, r.b)) out += ", color=red, fontcolor=red";
    out += "];\n";
  }
  // These cables have no row to colour, so each gets an edge that names its ends in the label.
  for (const auto& [a, b] : red_extra)
    out += "  " + dot_id(a.agent) + " -- " + dot_id(b.agent) + " [label=\"described cable\\n" + end_name(a) + " --\\n" +
           end_name(b) + "\\nnot up\", style=dashed, color=red, fontcolor=red];\n";
  out += "}\n";
  return out;
}

namespace {

// Owns a temporary file for one scope: the destructor closes the descriptor and removes the name,
// also when an exception leaves svg_from_dot. If mkstemp fails the constructor throws and the
// destructor does not run, but then there is no file to remove.
struct TempFile {
  std::string name;
  int fd = -1;
  explicit TempFile(const char* pattern) : name(pattern) {
    // mkstemp replaces the trailing XXXXXX in place, so name must be a writable copy; afterwards
    // it holds the real path that dot is given.
    fd = mkstemp(name.data());
    if (fd < 0) throw TopologyError(std::string("cannot make a temporary file: ") + std::strerror(errno));
  }
  ~TempFile() {
    if (fd >= 0) close(fd);
    unlink(name.c_str());
  }
  std::string contents() const {
    std::string s;
    // dot writes through a duplicate of this descriptor, and duplicates share one file offset.
    // Without the rewind, reading would start where dot stopped and return nothing.
    lseek(fd, 0, SEEK_SET);
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
  }
};

}  // namespace

// Output and error text go to files and not pipes, so dot cannot block on a full pipe while this
// function waits for it, and nothing has to be read before it exits.
std::string svg_from_dot(const std::string& dot) {
  TempFile in("/tmp/linkinit-dot-inXXXXXX"), out("/tmp/linkinit-dot-outXXXXXX"), err("/tmp/linkinit-dot-errXXXXXX");
  for (size_t done = 0; done < dot.size();) {
    const ssize_t n = ::write(in.fd, dot.data() + done, dot.size() - done);
    // write may take only part of the text or be interrupted by a signal, so the loop continues
    // from `done` and retries on EINTR.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw TopologyError(std::string("cannot write the DOT text for dot: ") + std::strerror(errno));
    done += size_t(n);
  }
  // A fixed argument list, no shell: dot reads the file and writes SVG.
  std::string arg0 = "dot", arg1 = "-Tsvg", arg2 = in.name;
  // posix_spawnp wants pointers to non-const char, hence the named strings, which must stay alive
  // until the call returns.
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err.fd, 2);
  pid_t pid;
  // The result is the error number itself, not -1 with errno set, so rc is what gets compared with
  // ENOENT and passed to strerror.
  const int rc = posix_spawnp(&pid, "dot", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc == ENOENT)
    throw TopologyError(
        "graphviz's dot is not installed (not found on PATH): install graphviz for SVG, "
        "or use --format dot");
  if (rc != 0) throw TopologyError(std::string("cannot run dot: ") + std::strerror(rc));
  int st = 0;
  // A signal can interrupt the wait before dot has ended; trying again keeps its files from being
  // read too early.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // The exit status means something only after a normal exit, so WIFEXITED comes first; death by a
  // signal counts as failure too. dot's own error text, without its trailing newlines, becomes the
  // reason.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::string why = err.contents();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    throw TopologyError("dot failed" + (why.empty() ? std::string() : ": " + why));
  }
  return out.contents();
}

}  // namespace sim
