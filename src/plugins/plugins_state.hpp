#pragma once
// The plug-ins' shared state object: the folders that installing and listing plug-ins work in.

#include <filesystem>

namespace vellumora::plugins {

struct PluginsState {
    std::filesystem::path plugins;      // <data>/plugins
    std::filesystem::path connectors;   // <data>/connectors
    std::filesystem::path user_skills;  // <data>/skills
};

}  // namespace vellumora::plugins
