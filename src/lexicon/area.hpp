#pragma once
// The lexicon area's steps: the seed dictionary copied into a fresh data folder, the dictionary's
// set-up and its Dictionary state registered, on the main thread at install; then the one-time
// silent-e repair as blocking work of the start.

#include "app/area.hpp"
#include "core/result.hpp"

namespace vellumora::lexicon {

[[nodiscard]] Result<void> install(AreaContext& ctx);
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::lexicon
