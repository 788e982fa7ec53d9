/*
 * Wraps a job that returns nothing as one that answers an empty Result, and words the failures
 * that waiting on such jobs can report.
 */
#include "app/blocking.hpp"

#include <fmt/format.h>

namespace vellumora {

std::string blocking_failure(std::string_view what, std::string_view why) {
    if (what.empty()) return std::string(why);
    return fmt::format("{}: {}", what, why);
}

Result<void> run_blocking(Runtime& runtime, std::function<void()> job) {
    return wait_on_blocking_pool(runtime, "", [job = std::move(job)]() -> Result<void> {
        job();
        return {};
    });
}

}  // namespace vellumora
