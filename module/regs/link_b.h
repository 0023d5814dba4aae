// Link block B, the link layer. Socket links and hub links keep some
// registers at different offsets; each is named where it sits.
#pragma once

#include <stdint.h>

#include "core/bits.h"

namespace linkinit::link_layer {

// clang-format off
constexpr uint32_t kFeatureControl = 0x48;          // socket links; 0xC4 on hub links
constexpr uint32_t kHubFeatureControl = 0xC4;
  constexpr uint32_t kFeature1On = bit(18);
  constexpr uint32_t kFeature2On = bit(20);
  constexpr uint32_t kFeature2Lead = bit(21);       // on one end of the link only, cleared with bit 20
constexpr uint32_t kSocketLinkControl = 0x50;       // socket links
  constexpr uint32_t kToHubBits = bit(19) | bit(20);  // set after the sweep on links to a hub
  constexpr uint32_t kRemoteIsHub = bit(31);
constexpr uint32_t kHubLinkOptions = 0x5C;          // hub links: bits 0 and 1 from the options
constexpr uint32_t kContextAddress = 0x80;          // socket links: the LinkContext address

// Hub link group registers, 8 bits unless noted.
constexpr uint32_t kGroup80 = 0x80;
constexpr uint32_t kGroup81 = 0x81;
  constexpr uint8_t kGroup81Keep = 0xF0;
constexpr uint32_t kGroup82 = 0x82;                 // 16 bits
constexpr uint32_t kGroupProfile = 0x84;
  constexpr uint8_t kProfileKeep = 0xE0;
  constexpr uint8_t kProfileBypass = 0x08;
constexpr uint32_t kGroup85 = 0x85;
constexpr uint32_t kGroup8E = 0x8E;                 // 16 bits

// Hub links: the far end's report, four registers: the peer word, the second
// peer word, then the eight peer bytes, most significant first.
constexpr uint32_t kPeerReport = 0xCC;
  constexpr unsigned kPeerReportWords = 4;
  constexpr Field kPeerNodeHigh = field(12, 8);     // of the peer word: the far end's node id above its port

constexpr uint32_t kHubLinkParams = 0xF8;           // hub links, always written whole
  constexpr uint32_t kLinkParamFields = 0x7777777F; // six 3-bit fields and a 7-bit one at bit 0
constexpr uint32_t kLinkGroupSet = 0xD54;           // hub links: see block A 0xD54
// clang-format on

}  // namespace linkinit::link_layer
