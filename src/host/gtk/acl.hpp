#pragma once
// Which shell module commands ("plugin:<module>|<command>") a page may call. Kept as data: the
// module commands granted to the main window's own pages; the program's own commands are never
// looked up here.

#include <span>
#include <string>
#include <string_view>

namespace vellumora::gtk {

struct GrantEntry {
    std::string_view window_pattern;  // glob matched against the calling window's label
    bool local_only = true;           // only the program's own embedded pages
};

struct AllowedCommand {
    std::string name;  // full name, "plugin:window|set_title"
    GrantEntry grant;
};

// Who sent a call through the bridge.
struct Caller {
    std::string_view window_label;
    bool local = false;  // the page comes from the embedded front end
};

// The allowed module commands in byte order of their names (124 of them).
[[nodiscard]] std::span<const AllowedCommand> allowed_module_commands();

[[nodiscard]] bool is_module_command(std::string_view name);
// True when a grant entry under exactly `name` matches the caller.
[[nodiscard]] bool acl_allows(std::string_view name, const Caller& caller);
// "Command {name} not allowed by ACL".
[[nodiscard]] std::string acl_refusal_text(std::string_view name);

}  // namespace vellumora::gtk
