/*
 * Answers whether a caller may run a command written as "plugin:<module>|<command>". Short name
 * lists, one per module, are joined into full names once, sorted and kept for the life of the
 * process. A check is then a binary search for the exact name, followed by tests of the caller's
 * page origin and window label against the grant found. A name that is not in the lists is
 * refused, so a command becomes callable only by being added to them.
 */
#include "host/gtk/acl.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fnmatch.h>

#include <fmt/format.h>

namespace vellumora::gtk {

namespace {

// One module's row in the grant table. It owns nothing: both members are views, so what they point
// to must live as long as the table, which string literals and the namespace-level arrays below
// do.
struct ModuleGrant {
    std::string_view module;  // the module name as it appears in the full command name
    std::span<const std::string_view> commands;
};

// The default sets of the built-in modules and of the autostart, deep-link, dialog,
// notification, process and updater plug-ins, plus set_fullscreen, set_title and
// set_webview_zoom. Nothing of the log and window-state plug-ins: the back end uses those alone.
constexpr std::array<std::string_view, 8> kApp{"bundle_type",
                                               "identifier",
                                               "name",
                                               "register_listener",
                                               "remove_listener",
                                               "shell_version",
                                               "supports_multiple_windows",
                                               "version"};
// The count in the type must match the list. Too small a count does not compile, but too large a
// count compiles and fills the rest with empty names, which resolve() would turn into entries such
// as "plugin:autostart|".
constexpr std::array<std::string_view, 3> kAutostart{"disable", "enable", "is_enabled"};
constexpr std::array<std::string_view, 1> kDeepLink{"get_current"};
constexpr std::array<std::string_view, 3> kDialog{"message", "open", "save"};
constexpr std::array<std::string_view, 4> kEvent{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> kImage{"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<std::string_view, 22> kMenu{"append",
                                                 "create_default",
                                                 "get",
                                                 "insert",
                                                 "is_checked",
                                                 "is_enabled",
                                                 "items",
                                                 "new",
                                                 "popup",
                                                 "prepend",
                                                 "remove",
                                                 "remove_at",
                                                 "set_accelerator",
                                                 "set_as_app_menu",
                                                 "set_as_help_menu_for_nsapp",
                                                 "set_as_window_menu",
                                                 "set_as_windows_menu_for_nsapp",
                                                 "set_checked",
                                                 "set_enabled",
                                                 "set_icon",
                                                 "set_text",
                                                 "text"};
// Names may recur across modules: register_listener is also in kApp. The two grants stay separate
// because the module is part of the full name that is looked up.
constexpr std::array<std::string_view, 16> kNotification{"batch",
                                                         "cancel",
                                                         "check_permissions",
                                                         "create_channel",
                                                         "delete_channel",
                                                         "get_active",
                                                         "get_pending",
                                                         "is_permission_granted",
                                                         "list_channels",
                                                         "notify",
                                                         "permission_state",
                                                         "register_action_types",
                                                         "register_listener",
                                                         "remove_active",
                                                         "request_permission",
                                                         "show"};
constexpr std::array<std::string_view, 8> kPath{
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 2> kProcess{"exit", "restart"};
constexpr std::array<std::string_view, 1> kResources{"close"};
constexpr std::array<std::string_view, 12> kTray{"get_by_id",
                                                 "new",
                                                 "remove_by_id",
                                                 "set_icon",
                                                 "set_icon_as_template",
                                                 "set_icon_with_as_template",
                                                 "set_menu",
                                                 "set_show_menu_on_left_click",
                                                 "set_temp_dir_path",
                                                 "set_title",
                                                 "set_tooltip",
                                                 "set_visible"};
constexpr std::array<std::string_view, 4> kUpdater{"check", "download", "download_and_install",
                                                   "install"};
constexpr std::array<std::string_view, 5> kWebview{"get_all_webviews", "internal_toggle_devtools",
                                                   "set_webview_zoom", "webview_position",
                                                   "webview_size"};
constexpr std::array<std::string_view, 30> kWindow{"activity_name",
                                                   "available_monitors",
                                                   "current_monitor",
                                                   "cursor_position",
                                                   "get_all_windows",
                                                   "inner_position",
                                                   "inner_size",
                                                   "internal_toggle_maximize",
                                                   "is_always_on_top",
                                                   "is_closable",
                                                   "is_decorated",
                                                   "is_enabled",
                                                   "is_focused",
                                                   "is_fullscreen",
                                                   "is_maximizable",
                                                   "is_maximized",
                                                   "is_minimizable",
                                                   "is_minimized",
                                                   "is_resizable",
                                                   "is_visible",
                                                   "monitor_from_point",
                                                   "outer_position",
                                                   "outer_size",
                                                   "primary_monitor",
                                                   "scale_factor",
                                                   "scene_identifier",
                                                   "set_fullscreen",
                                                   "set_title",
                                                   "theme",
                                                   "title"};

// Ties each command list to the module name used in full command names. A list without a row here
// grants nothing, and a new module needs both the row and a higher count. The 15 lists together
// give the 124 entries of the final table.
const std::array<ModuleGrant, 15> kGrant{{
    {"app", kApp},
    {"autostart", kAutostart},
    {"deep-link", kDeepLink},
    {"dialog", kDialog},
    {"event", kEvent},
    {"image", kImage},
    {"menu", kMenu},
    {"notification", kNotification},
    {"path", kPath},
    {"process", kProcess},
    {"resources", kResources},
    {"tray", kTray},
    {"updater", kUpdater},
    {"webview", kWebview},
    {"window", kWindow},
}};

// Shared by resolve() and is_module_command(), so the names in the table and the test for a module
// command cannot drift apart.
constexpr std::string_view kPrefix = "plugin:";

// Expands the rows into full names: module "window" with command "set_title" becomes
// "plugin:window|set_title". Name strings are owned by the result, since they are composed here
// and exist nowhere else.
std::vector<AllowedCommand> resolve() {
    std::vector<AllowedCommand> out;
    for (const auto& m : kGrant) {
        for (auto c : m.commands) {
            // Every command gets the same grant: the window labelled "main", and local pages only.
            // The pattern has no wildcard, so it matches that one label.
            out.push_back({fmt::format("{}{}|{}", kPrefix, m.module, c), GrantEntry{"main", true}});
        }
    }
    // acl_allows() searches by bisection and needs this order, so the sort must use the same
    // comparison as the search. It also means that the order of modules and commands in the lists
    // above does not matter. A name listed twice would stay as two neighbours, of which the search
    // finds the first.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace

// The table is built on the first call, and the language makes that initialisation happen once
// even if several threads arrive together. Nothing changes the vector afterwards, so the returned
// span stays valid until the program's static objects are destroyed.
std::span<const AllowedCommand> allowed_module_commands() {
    static const std::vector<AllowedCommand> table = resolve();
    return table;
}

// Looks at the prefix only, so it is also true for modules and commands that do not exist.
// "plugin:nothing|here" is a module command by this test, and acl_allows() then refuses it.
bool is_module_command(std::string_view name) { return name.starts_with(kPrefix); }

// Three conditions must hold, in this order: the exact name is in the table, the page is local if
// the grant asks for it, and the window label matches the pattern. For "plugin:window|set_title",
// a local page in "main" passes, while a remote page in "main" or a local page in "settings" does
// not.
bool acl_allows(std::string_view name, const Caller& caller) {
    auto table = allowed_module_commands();
    // Finds the first entry that is not less than the name, which may be a neighbour or the end.
    // "plugin:window|set_size" is not granted and lands on "plugin:window|set_title", so the
    // equality test below is what refuses it. The end test must come first, as the end iterator
    // must not be dereferenced.
    auto it =
        std::lower_bound(table.begin(), table.end(), name,
                         [](const AllowedCommand& a, std::string_view n) { return a.name < n; });
    if (it == table.end() || it->name != name) return false;
    const GrantEntry& g = it->grant;
    if (g.local_only && !caller.local) return false;
    // fnmatch needs null-terminated text, which a string_view does not promise, hence the two
    // copies.
    std::string pattern(g.window_pattern);
    std::string label(caller.window_label);
    // fnmatch returns 0 for a match. With no flags set, a "*" in a pattern would also match
    // slashes and a leading dot in a label.
    return ::fnmatch(pattern.c_str(), label.c_str(), 0) == 0;
}

// Only composes the text and does not check the name: for "plugin:window|close" it gives "Command
// plugin:window|close not allowed by ACL".
std::string acl_refusal_text(std::string_view name) {
    return fmt::format("Command {} not allowed by ACL", name);
}

}  // namespace vellumora::gtk
