#pragma once
// The plug-ins' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::plugins {

// Registers PluginsState with the data folder's "plugins", "connectors" and "skills" folders.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::plugins
