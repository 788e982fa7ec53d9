#pragma once
// The notes area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::notes {

// Registers the study notes of the vocabulary screens (vocabulary::StudyNotes).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::notes
