#pragma once
// The program's folders. Each call reads the environment afresh, so tests that point HOME and
// XDG_* at a temporary folder see the change at once.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vellumora {

// The application identifier that names the data, cache and log folders.
inline constexpr const char* kAppIdentifier = "com.vellumora.player";

// The user's home folder: HOME when set, valid and not empty, else USERPROFILE when set, valid
// and not empty, else the account's home folder from the password database (as GLib takes it),
// else "". Never fails.
[[nodiscard]] std::string home_dir();

// Replaces the password-database lookup of home_dir (tests; nullptr restores it). The lookup
// answers the account's home folder, or none.
void set_account_home_lookup(std::function<std::optional<std::string>()> lookup);

// $XDG_DATA_HOME/com.vellumora.player (default ~/.local/share/...). The "local" data folder is
// the same folder on this platform. Never relative: empty when neither an absolute
// XDG_DATA_HOME nor an absolute home folder is known, so nothing is written below the working
// folder.
[[nodiscard]] std::filesystem::path app_data_dir();
// $XDG_CACHE_HOME/com.vellumora.player (default ~/.cache/...); empty like app_data_dir.
[[nodiscard]] std::filesystem::path app_cache_dir();
// <data>/logs; empty when there is no data folder.
[[nodiscard]] std::filesystem::path app_log_dir();

// The folder of the running executable, none when it cannot be had.
[[nodiscard]] std::optional<std::filesystem::path> executable_dir();
// The folder of the program's installed resources: VELLUMORA_RESOURCES_DIR when set and not
// empty, else "resources" beside the running executable; none when neither can be had.
[[nodiscard]] std::optional<std::filesystem::path> resources_dir();

}  // namespace vellumora
