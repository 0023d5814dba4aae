// The TOML table by name alone, for headers that pass a parsed document
// on: the full toml++ header is large, and only the readers need it.
#pragma once

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml
