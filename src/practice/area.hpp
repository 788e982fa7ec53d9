#pragma once
// The pronunciation practice's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::practice {

// Registers InstantShadowState and PronRecorderState, in this order.
[[nodiscard]] Result<void> install(AreaContext& ctx);
// Asks the recorder and instant shadowing to end and waits up to a second for their worker
// threads to send their last event, so none outlives the application.
void stop(App& app);

}  // namespace vellumora::practice
