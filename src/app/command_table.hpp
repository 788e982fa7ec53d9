#pragma once
// The constant list of every command the page may call, with its kind. Fixed at build time.

#include <cstddef>
#include <span>
#include <string_view>

namespace vellumora {

enum class CommandKind { Sync, Async };

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
};

inline constexpr std::size_t kCommandCount = 400;

// All entries, sorted by name.
[[nodiscard]] std::span<const CommandEntry> command_table();

// Exact, case-sensitive, whole-name lookup; nullptr when the name is not a command. Allocates
// nothing; safe from any thread.
[[nodiscard]] const CommandEntry* find_command(std::string_view name);

}  // namespace vellumora
