#pragma once
// The speech area's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::speech {

// Registers VoiceChatState and VoiceInputState, in this order.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::speech
