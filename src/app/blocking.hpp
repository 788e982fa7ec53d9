#pragma once
// Waiting for blocking work (ffmpeg runs, file reads, model runs, speech, playback) from a command
// worker: the job runs on the runtime's pool for blocking work, never on the command workers, and
// its answer comes back to the caller.

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <string_view>

#include "app/runtime.hpp"
#include "app/state_trace.hpp"
#include "core/result.hpp"

namespace vellumora {

// "{what}: {why}", or `why` alone when `what` is empty.
[[nodiscard]] std::string blocking_failure(std::string_view what, std::string_view why);

// Hands `job` (which answers a Result) to `spawn` as a Task and waits for its answer. A job that
// throws answers "{what}: {the exception's text}" (or "{what}: the task failed" for anything that
// is not a std::exception); a task destroyed without running (a pool that is ending drops it)
// answers "{what}: the task was dropped". With an empty `what` the texts stand alone. The job runs
// as the caller's area's code (app/state_trace.hpp), since the caller waits for it.
template <class Spawn, class Job>
auto wait_on_spawned(Spawn&& spawn, std::string_view what, Job job) -> decltype(job()) {
    using R = decltype(job());
    std::promise<R> done;
    auto answer = done.get_future();
    // The task owns the promise, so a task destroyed unrun breaks it.
    spawn(Task([done = std::move(done), job = std::move(job), what = std::string(what),
                area = current_area()]() mutable {
        AreaScope scope(area);
        try {
            done.set_value(job());
        } catch (const std::exception& e) {
            done.set_value(fail(blocking_failure(what, e.what())));
        } catch (...) {
            done.set_value(fail(blocking_failure(what, "the task failed")));
        }
    }));
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail(blocking_failure(what, "the task was dropped"));
    }
}

// wait_on_spawned on the runtime's blocking pool. Call it from a command worker, never from the
// blocking pool itself.
template <class Job>
auto wait_on_blocking_pool(Runtime& runtime, std::string_view what, Job job) -> decltype(job()) {
    return wait_on_spawned([&runtime](Task task) { runtime.spawn_blocking(std::move(task)); }, what,
                           std::move(job));
}

// Runs `job` on the blocking pool and waits for its end. Fails only when the job did not finish:
// it threw (the exception's text, "the task failed" for anything else) or the pool dropped it
// ("the task was dropped"). Call from a command worker, never from the blocking pool itself.
[[nodiscard]] Result<void> run_blocking(Runtime& runtime, std::function<void()> job);

// The same shape for code that is handed a way to run blocking work (tests run it in place).
using BlockingRunner = std::function<Result<void>(std::function<void()>)>;

}  // namespace vellumora
