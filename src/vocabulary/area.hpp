#pragma once
// The vocabulary area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::vocabulary {

// Registers what the lower areas ask of the vocabulary: media::ItemLanguageHooks (an item's
// cards that take their language from it follow a change of it) and shell::DueCards (the cards
// due now, for the review reminder).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::vocabulary
