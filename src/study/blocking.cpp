/*
 * Hands a job to the blocking pool and holds the calling thread on a future until the job ends,
 * turning an exception into a failed Result.
 */
#include "study/blocking.hpp"

#include <exception>
#include <future>
#include <memory>

#include "app/runtime.hpp"

namespace vellumora::study {

Result<void> run_blocking(Runtime& runtime, std::function<void()> job) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // The promise is moved in so that no owner stays here: dropping the unrun task then destroys
    // it, and the wait ends with future_error.
    runtime.spawn_blocking([done = std::move(done), job = std::move(job)]() mutable {
        try {
            job();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    try {
        finished.get();
    } catch (const std::future_error&) {
        return fail("the task was dropped");
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("the task failed");
    }
    return {};
}

}  // namespace vellumora::study
