#pragma once
// How deep a JSON value nests, asked without recursion: copying or walking a value recursively
// takes stack once per level, so a value from outside is checked here before that.

#include <cstddef>

#include <nlohmann/json_fwd.hpp>

namespace vellumora {

// True when no array or object in `v` lies deeper than `max_depth` levels (the outermost
// counting as the first). Any depth is safe to ask about.
[[nodiscard]] bool json_depth_within(const nlohmann::json& v, std::size_t max_depth);

}  // namespace vellumora
