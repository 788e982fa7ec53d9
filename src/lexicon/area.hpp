#pragma once
// The lexicon area's steps: the Dictionary state and subtitles::CueHooks (a cue edit drops the
// item's word tokens) registered at install; then, as blocking work of the start, the seed
// dictionary copied into a fresh data folder, the dictionary's set-up and the one-time silent-e
// repair. A reader of the dictionary that comes first (a short run's call)
// waits for the set-up or does it itself.

#include "app/area.hpp"
#include "core/result.hpp"

namespace vellumora::lexicon {

[[nodiscard]] Result<void> install(AreaContext& ctx);
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::lexicon
