#pragma once
// The program's one leveled logger, its panic hook, and the bodies of the two log commands.
//
// Every record goes to the configured stream (standard output for the GUI, standard error for
// the headless host) and to "vellumora.log" in the log folder, as
// "[2025-03-07][18:05:09][target][LEVEL] message" with UTC time. Records below info are
// dropped. Everything here may be called from any thread.

#include "core/result.hpp"

#include <fmt/core.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumora::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

struct LogConfig {
    bool to_stdout = true;
    bool to_stderr = false;
    std::filesystem::path dir;  // empty: app_log_dir()
    std::size_t max_file_bytes = 5'000'000;
};

// Sets the logger up: the stream sinks chosen by `config` and the log file in its folder
// (created with its parents). Calling it again replaces the previous set-up. If the folder or
// the file cannot be opened, records go to the stream sinks only and one line saying why is
// written to standard error. Before the first call records go to standard error.
void init_logging(const LogConfig& config);

// Writes one record. Records at debug or trace level are dropped. Never fails: a record that
// cannot be written is lost.
void write(Level level, std::string_view target, std::string_view message) noexcept;

// One record from a message written as is (no brace processing), or from a format string and
// its arguments.
inline void info(std::string_view target, std::string_view message) {
    write(Level::Info, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
    write(Level::Warn, target, message);
}
inline void error(std::string_view target, std::string_view message) {
    write(Level::Error, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
    write(Level::Debug, target, message);
}
template <class... A>
requires(sizeof...(A) > 0) void info(std::string_view target, fmt::format_string<A...> format,
                                     A&&... args) {
    write(Level::Info, target, fmt::format(format, std::forward<A>(args)...));
}
template <class... A>
requires(sizeof...(A) > 0) void warn(std::string_view target, fmt::format_string<A...> format,
                                     A&&... args) {
    write(Level::Warn, target, fmt::format(format, std::forward<A>(args)...));
}
template <class... A>
requires(sizeof...(A) > 0) void error(std::string_view target, fmt::format_string<A...> format,
                                      A&&... args) {
    write(Level::Error, target, fmt::format(format, std::forward<A>(args)...));
}
template <class... A>
requires(sizeof...(A) > 0) void debug(std::string_view, fmt::format_string<A...>, A&&...) {}

// Writes `line` and a newline to standard error only, never to the log file. Used for the
// bracketed-tag lines such as "[reminders] pass failed".
void diag(std::string_view line) noexcept;

// From now on, fatal stops and uncaught exceptions are logged at error level under the target
// "vellumora_lib::logging" as "panic: ..." before the standard report. Installing twice is
// harmless.
void install_panic_hook();

// Stops the program: logs "panic: <file>:<line>:<col>: <message>" if the panic hook is
// installed, writes "fatal error at <file>:<line>:<col>: <message>" to standard error, then
// aborts.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location loc = std::source_location::current());

// Replaces the abort at the end of `fatal` (nullptr restores it). The replacement must not
// return (throw, or end the process); if it does, `fatal` aborts anyway.
void set_fatal_exit_for_tests(std::function<void()> exit);

// The most of one page message that goes into the log.
inline constexpr std::size_t kMaxFrontendMessageBytes = 64 * 1024;
// What the log records of a page message: its text with each line break written as "\n" (a
// carriage return alone as "\r"), so one message is one record and cannot forge others; longer
// than kMaxFrontendMessageBytes, it is cut there (at a character's start) and marked
// " [truncated: {n} bytes in all]".
[[nodiscard]] std::string frontend_log_text(std::string_view message);

// The body of log_frontend_error: logs frontend_log_text(message) at error level, target
// "webview".
void log_frontend_error(std::string_view message);

// The program and arguments that open `folder` in the desktop's file manager: "xdg-open" and
// the folder's path, with invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::pair<std::string, std::vector<std::string>> file_manager_command(
    const std::filesystem::path& folder);

// The body of reveal_logs_dir: creates the log folder with its parents and opens it in the
// file manager as a detached process that is not waited for. Errors carry the system's text.
[[nodiscard]] Result<void> reveal_logs_dir();
// The same, with `program` started in place of the file manager (tests).
[[nodiscard]] Result<void> reveal_logs_dir_with(const std::string& program);

}  // namespace vellumora::logging
