#pragma once
// A site's robots.txt as the crawler reads it: the path prefixes disallowed for every robot
// ("User-agent: *"), and the test of an address's path against them. Allow lines, rules for named
// robots and every other field count for nothing.
//
// Pure, linear in the text; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vellumora::agent {

// What the crawler reads of a robots.txt at most; the rest is not read.
inline constexpr std::size_t kMaxRobotsBytes = 512u << 10;

// The disallowed prefixes in the order of their lines, duplicates kept. A value is cut at its
// first "*" ("/*.pdf" gives "/"); an empty one adds nothing.
[[nodiscard]] std::vector<std::string> parse_robots_disallow(std::string_view text);

// True when `path` (percent-encoded, without query or fragment) starts with one of the rules.
[[nodiscard]] bool robots_forbids(const std::vector<std::string>& rules, std::string_view path);

}  // namespace vellumora::agent
