#pragma once
// The agent's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::agent {

// Creates the data folder's "skills" and "plugins" folders (one that cannot be made is passed
// over) and registers SkillsState with the installed skills folder, if any, and then
// PermissionStore.
//
// The installed skills folder is the resources folder's "skills" when it exists, else the
// development tree's "skills" when it exists, else none.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::agent
