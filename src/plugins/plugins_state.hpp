#pragma once
// The plug-ins' shared state object: the folders that installing and listing plug-ins work in,
// the clock that stamps installs, and the registry's lock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

namespace vellumora::plugins {

struct PluginsState {
    PluginsState(std::filesystem::path plugins, std::filesystem::path connectors,
                 std::filesystem::path user_skills)
        : plugins(std::move(plugins)),
          connectors(std::move(connectors)),
          user_skills(std::move(user_skills)) {}
    PluginsState(const PluginsState&) = delete;
    PluginsState& operator=(const PluginsState&) = delete;

    const std::filesystem::path plugins;      // <data>/plugins
    const std::filesystem::path connectors;   // <data>/connectors
    const std::filesystem::path user_skills;  // <data>/skills
    // Stamps `installedAt`.
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
    // Held around each install, update and uninstall (after the connectors' writer lock, before
    // the file locks of the connectors and the registry), so that no two threads of this process
    // read and rewrite the registry at once; the file locks keep other processes out.
    std::mutex registry_lock;
};

}  // namespace vellumora::plugins
