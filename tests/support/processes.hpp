#pragma once
// Processes of a test found from outside, by what they were started with: a process in a PID
// namespace of its own has another number inside, so a command cannot tell the test its pid.
// A test gives the processes it wants to find an argument nobody else uses (a sleep of
// 300.<pid><n> seconds, say) and looks for it here.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::testing {

// The running processes (zombies left out) one of whose arguments holds `text`.
[[nodiscard]] std::vector<pid_t> processes_with_argument(std::string_view text);

// A text no other test process uses: "{prefix}{this process's pid}{a counter}".
[[nodiscard]] std::string unique_marker(std::string_view prefix);

// Waits up to `limit` for a process with the argument to run; false when none came.
[[nodiscard]] bool wait_for_process(std::string_view text,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30));
// Waits up to `limit` until no process has the argument; those still running then are killed
// and the answer is false.
[[nodiscard]] bool wait_until_none(std::string_view text,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30));

// Why a contained child cannot be started on this machine, or none when it can (asked once).
[[nodiscard]] const std::optional<std::string>& sandbox_unavailable();

}  // namespace vellumora::testing

// GTEST_SKIP, saying why, unless a contained child can be started here.
#define VELLUMORA_REQUIRE_SANDBOX()                                                        \
    do {                                                                                   \
        if (const auto& why = ::vellumora::testing::sandbox_unavailable(); why)            \
            GTEST_SKIP() << "the sandbox of shell commands cannot be made here: " << *why; \
    } while (0)
