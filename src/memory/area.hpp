#pragma once
// The memory area's entry in the areas table (host/areas.cpp): the videos being indexed and the
// folders of the learner and saved-expressions stores.

#include "app/area.hpp"

namespace vellumora::memory {

// Registers IndexRuns and LearnerStores ("learner_index" and "saved_expressions_index" in the
// data folder, opened through the search area's VectorStores).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::memory
