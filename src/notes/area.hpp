#pragma once
// The notes area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::notes {

// Registers what other areas ask of the notes store: media::ItemNoteKeeper (a deleted library
// item's note is kept, retitled, and its embeddings dropped) and the study notes of the
// vocabulary screens (notes::StudyNotes).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::notes
