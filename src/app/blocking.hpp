#pragma once
// Waiting for blocking work (ffmpeg runs, file reads, model runs) from a command worker: the job
// runs on the runtime's pool for blocking work and its answer comes back to the caller.

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/runtime.hpp"
#include "core/result.hpp"

namespace vellumora {

// Runs `job` (which answers a Result) on the blocking pool and waits for its answer. A job that
// throws answers "{what}: {the exception's text}"; one the pool dropped without running (the
// runtime is ending) answers "{what}: the task was dropped". Call it from a command worker,
// never from the blocking pool itself.
template <class Job>
auto wait_on_blocking_pool(Runtime& runtime, std::string_view what, Job job) -> decltype(job()) {
    using R = decltype(job());
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    runtime.spawn_blocking([done, job = std::move(job), what = std::string(what)]() mutable {
        try {
            done->set_value(job());
        } catch (const std::exception& e) {
            done->set_value(fail(fmt::format("{}: {}", what, e.what())));
        } catch (...) {
            done->set_value(fail(fmt::format("{}: the task failed", what)));
        }
    });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail(fmt::format("{}: the task was dropped", what));
    }
}

}  // namespace vellumora
