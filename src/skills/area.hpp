#pragma once
// The skills library's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::skills {

// Creates the data folder's "skills" and "plugins" folders (one that cannot be made is passed
// over: it surfaces later as failed writes or empty lists) and registers SkillsState with the
// installed skills folder: the resources folder's "skills" when it exists, else the development
// tree's "skills" when it exists, else none.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::skills
