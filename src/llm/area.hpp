#pragma once
// The language-model area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::llm {

// Registers the models folder (the data folder's "models"), LlmState, the model
// downloads' state, the outbound guard of fetched pages and the cancel flags of running streams.
[[nodiscard]] Result<void> install(AreaContext& ctx);
// Stops the local model server.
void stop(App& app);

}  // namespace vellumora::llm
