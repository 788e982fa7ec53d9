/*
 * Decides by exact, case-sensitive name in a fixed list whether a built-in tool needs approval; a
 * name not listed, the empty one included, gives false.
 */
#include "guard/permission.hpp"

#include <algorithm>
#include <array>

namespace vellumora::guard {
namespace {

constexpr std::array<std::string_view, 11> kGatedBuiltins = {
    "bash",           "web_fetch",    "web_crawl",    "read_file",       "write_file",
    "save_skill",     "update_skill", "set_sections", "create_schedule", "pause_schedule",
    "delete_schedule"};

}  // namespace

bool builtin_needs_approval(std::string_view tool) {
    return std::find(kGatedBuiltins.begin(), kGatedBuiltins.end(), tool) != kGatedBuiltins.end();
}

}  // namespace vellumora::guard
