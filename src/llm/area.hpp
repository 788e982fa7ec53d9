#pragma once
// The language-model area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::llm {

// Registers LlmState and ModelDownloadState, both empty.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::llm
