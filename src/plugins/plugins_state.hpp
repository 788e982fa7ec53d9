#pragma once
// The plug-ins' shared state object: the folders that installing and listing plug-ins work in,
// the numbering of preview folders, the clock that stamps installs, and the registry's lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

namespace vellumora::plugins {

// $TMPDIR when it is set and not empty, else /tmp.
[[nodiscard]] std::filesystem::path default_preview_root();

struct PluginsState {
    PluginsState(std::filesystem::path plugins, std::filesystem::path connectors,
                 std::filesystem::path user_skills,
                 std::filesystem::path previews = default_preview_root())
        : plugins(std::move(plugins)),
          connectors(std::move(connectors)),
          user_skills(std::move(user_skills)),
          previews(std::move(previews)) {}
    PluginsState(const PluginsState&) = delete;
    PluginsState& operator=(const PluginsState&) = delete;

    const std::filesystem::path plugins;      // <data>/plugins
    const std::filesystem::path connectors;   // <data>/connectors
    const std::filesystem::path user_skills;  // <data>/skills
    // Where each inspection makes its "plugin_preview_{pid}_{n}" folder.
    const std::filesystem::path previews;
    // The next preview folder's {n}.
    std::atomic<std::uint64_t> preview_counter{0};
    // Stamps `installedAt`.
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
    // Held around each install, update and uninstall (after the connectors' writer lock), so
    // that no two of them read and rewrite the registry at once.
    std::mutex registry_lock;
};

}  // namespace vellumora::plugins
