#pragma once
// Blocking work a command waits for: ffmpeg runs, speech, playback. They run on the runtime's
// pool for blocking work, never on the command workers.

#include <functional>

#include "core/result.hpp"

namespace vellumora {
class Runtime;
}

namespace vellumora::study {

// Runs `job` on the blocking pool and waits for its end. Fails only when the job did not finish:
// it threw (the exception's text) or the pool dropped it ("the task was dropped"). Call from a
// command worker, never from the pool for blocking work itself.
[[nodiscard]] Result<void> run_blocking(Runtime& runtime, std::function<void()> job);

// The same shape for code that is handed a way to run blocking work (tests run it in place).
using BlockingRunner = std::function<Result<void>(std::function<void()>)>;

}  // namespace vellumora::study
