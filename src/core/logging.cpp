/*
 * Formats log records and sends them to a replaceable set of sinks. init_logging builds a complete
 * new set and swaps it in under a mutex; write takes a snapshot of the current set and logs
 * outside that mutex, to the streams first and then to the file. The terminate handler and fatal
 * both pass their text through write before the process aborts. Trouble with the log itself goes
 * to standard error through diag, which does not use the sinks and so cannot loop back into write.
 * Page messages are flattened to one line first.
 */
#include "core/logging.hpp"

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace vellumora::logging {
namespace {

constexpr std::string_view kPanicTarget = "vellumora_lib::logging";
constexpr const char* kLogFileName = "vellumora.log";
constexpr const char* kFileManager = "xdg-open";

std::string_view level_text(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err:
            return "ERROR";
        case spdlog::level::warn:
            return "WARN";
        case spdlog::level::info:
            return "INFO";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::trace:
            return "TRACE";
        default:
            return "ERROR";
    }
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Trace:
            return spdlog::level::trace;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Info:
            return spdlog::level::info;
        case Level::Warn:
            return spdlog::level::warn;
        case Level::Error:
            return spdlog::level::err;
    }
    // Reached only by a value outside the enumerators; it is then logged as an error rather than
    // dropped.
    return spdlog::level::err;
}

// spdlog's own level names are lower case and say "warning"; the log wants ERROR, WARN, INFO.
class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        auto text = level_text(msg.level);
        dest.append(text.data(), text.data() + text.size());
    }
    // spdlog clones a pattern formatter together with its custom flags, so each flag has to be
    // able to copy itself.
    [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc,
                                                         std::string("\n"));
    // The record's target travels as the message's logger name (%n).
    f->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
    return f;
}

// One complete set-up. Once published it is held as const and replaced whole, so a writer can walk
// it without a lock.
struct Sinks {
    std::vector<spdlog::sink_ptr> streams;
    spdlog::sink_ptr file;  // null when the log file could not be opened
};

std::shared_ptr<const Sinks> default_sinks() {
    auto sinks = std::make_shared<Sinks>();
    auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    err->set_formatter(make_formatter());
    sinks->streams.push_back(std::move(err));
    return sinks;
}

// The mutex guards the sinks pointer, not the logging itself. write_failure_reported is atomic
// because writers touch it without the mutex.
struct State {
    std::mutex mutex;
    std::shared_ptr<const Sinks> sinks = default_sinks();
    std::atomic<bool> write_failure_reported{false};
};

// Never destroyed, so records written by other static destructors or by threads still running
// at exit find a live logger.
State& state() {
    static State* s = new State;
    return *s;
}

// The returned shared_ptr keeps the sinks, and the open file, alive for the caller even if
// init_logging swaps in others meanwhile.
std::shared_ptr<const Sinks> current_sinks() {
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    return s.sinks;
}

// Serves both as the once-only guard in install_panic_hook and as the sign to fatal that its
// message belongs in the log.
std::atomic<bool> panic_hook_installed{false};
std::terminate_handler previous_terminate = nullptr;

std::mutex fatal_exit_mutex;
std::function<void()> fatal_exit;

// __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it fails,
// the mangled name is returned, so the caller still has something to print.
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// An exception_ptr gives no access to the object it holds, so the exception is rethrown and caught
// here to reach what(). The type name is fetched beforehand, for use in both handlers.
std::string describe_current_exception() {
    auto current = std::current_exception();
    if (!current) return "terminate called without an active exception";
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string type_name = type ? demangle(type->name()) : "unknown type";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return fmt::format("uncaught exception of type {}: {}", type_name, e.what());
    } catch (...) {
        return fmt::format("uncaught exception of type {}", type_name);
    }
}

// Runs as the terminate handler. Anything thrown while the description is built is swallowed, so
// that the previous handler still gets its turn.
[[noreturn]] void on_terminate() {
    try {
        write(Level::Error, kPanicTarget, fmt::format("panic: {}", describe_current_exception()));
    } catch (...) {
    }
    // The previous handler writes the standard report and aborts.
    if (previous_terminate) previous_terminate();
    // Reached when there was no previous handler or it returned; a terminate handler must not
    // return.
    std::abort();
}

}  // namespace

void init_logging(const LogConfig& config) {
    auto next = std::make_shared<Sinks>();
    if (config.to_stdout) {
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(make_formatter());
        next->streams.push_back(std::move(out));
    }
    if (config.to_stderr) {
        auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        err->set_formatter(make_formatter());
        next->streams.push_back(std::move(err));
    }

    auto dir = config.dir.empty() ? app_log_dir() : config.dir;
    std::error_code ec;
    // Each failure below leaves next->file null and carries on, so the chosen streams work without
    // a file.
    if (dir.empty()) {
        diag("[logging] no log folder: the account has no home folder");
    } else if (std::filesystem::create_directories(dir, ec); ec) {
        diag(fmt::format("[logging] cannot create the log folder {}: {}", dir.string(),
                         ec.message()));
    } else {
        auto path = dir / kLogFileName;
        // The sink's constructor throws when the file cannot be opened. Its last argument, false,
        // means no rotation on opening: a new run appends to what the file already holds.
        try {
            // No older files are kept: on reaching the limit the file is truncated and
            // started afresh.
            auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                path.string(), config.max_file_bytes, 0, false);
            file->set_formatter(make_formatter());
            next->file = std::move(file);
        } catch (const std::exception& e) {
            diag(fmt::format("[logging] cannot open the log file {}: {}", path.string(), e.what()));
        }
    }

    auto& s = state();
    std::shared_ptr<const Sinks> old;
    {
        std::scoped_lock lock(s.mutex);
        old = std::exchange(s.sinks, std::move(next));
        // A failure of the new file is reported afresh, even if one was already reported for the
        // old file.
        s.write_failure_reported = false;
    }
    // `old` closes its file here, outside the lock (or later, when a writer still holds it).
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    // Relies on the enumerators of Level standing in ascending order of severity.
    if (level < Level::Info) return;
    try {
        auto sinks = current_sinks();
        // The message holds views of target and message, not copies; both outlive it because the
        // sinks are called before this function returns.
        spdlog::details::log_msg msg(
            spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()),
            to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
        for (const auto& sink : sinks->streams) {
            // Caught per sink, so a broken stream does not keep the record from the other streams
            // or the file.
            try {
                sink->log(msg);
            } catch (...) {
            }
        }
        if (sinks->file) {
            try {
                sinks->file->log(msg);
                // Every record is on disk before the next line runs, so errors survive a crash.
                sinks->file->flush();
            } catch (const std::exception& e) {
                // exchange returns the earlier value, so of several failing threads just one
                // writes the line, and later failures stay quiet until init_logging resets the
                // flag.
                if (!state().write_failure_reported.exchange(true)) {
                    diag(fmt::format("[logging] cannot write the log file: {}", e.what()));
                }
            }
        }
    } catch (...) {
    }
}

// The stream lock keeps a line and its newline together when several threads write to stderr.
void diag(std::string_view line) noexcept {
    ::flockfile(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    ::funlockfile(stderr);
    std::fflush(stderr);
}

void install_panic_hook() {
    // A second pass would store on_terminate as its own previous handler, and it would then call
    // itself without end.
    if (panic_hook_installed.exchange(true)) return;
    previous_terminate = std::get_terminate();
    std::set_terminate(on_terminate);
}

void fatal(std::string_view message, std::source_location loc) {
    std::string description;
    try {
        description =
            fmt::format("{}:{}:{}: {}", loc.file_name(), loc.line(), loc.column(), message);
    } catch (...) {
        description = std::string(message);
    }
    // std::abort does not run the terminate handler, so the record has to be written here.
    if (panic_hook_installed) write(Level::Error, kPanicTarget, "panic: " + description);
    diag("fatal error at " + description);

    std::function<void()> exit;
    {
        // Copied under the lock and called after its release, so a replacement that throws or
        // calls set_fatal_exit_for_tests does so without the mutex held.
        std::scoped_lock lock(fatal_exit_mutex);
        exit = fatal_exit;
    }
    if (exit) exit();
    std::abort();
}

void set_fatal_exit_for_tests(std::function<void()> exit) {
    std::scoped_lock lock(fatal_exit_mutex);
    fatal_exit = std::move(exit);
}

std::string frontend_log_text(std::string_view message) {
    std::string out;
    std::size_t cut = message.size();
    // If a three-byte character begins at 65535, the byte at 65536 is a continuation byte, so the
    // cut steps back to 65535 and the whole character is left out.
    if (cut > kMaxFrontendMessageBytes) {
        // Cut at the start of a character, so the record stays valid UTF-8.
        cut = kMaxFrontendMessageBytes;
        while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    }
    out.reserve(cut + 64);
    for (std::size_t i = 0; i < cut; ++i) {
        const char c = message[i];
        // A CR LF pair is one line break: "a\r\nb" becomes a, \n, b with the break spelled out
        // once, and the extra increment skips the line feed.
        if (c == '\r' && i + 1 < cut && message[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    if (cut < message.size()) {
        out += fmt::format(" [truncated: {} bytes in all]", message.size());
    }
    return out;
}

void log_frontend_error(std::string_view message) {
    write(Level::Error, "webview", frontend_log_text(message));
}

std::pair<std::string, std::vector<std::string>> file_manager_command(
    const std::filesystem::path& folder) {
    return {kFileManager, {to_valid_utf8(folder.native())}};
}

Result<void> reveal_logs_dir() { return reveal_logs_dir_with(kFileManager); }

// Only the argument list of file_manager_command is used; its program gives way to the one passed
// in. The folder is created first, since it may not exist yet; an existing one is no error.
Result<void> reveal_logs_dir_with(const std::string& program) {
    auto dir = app_log_dir();
    if (dir.empty()) {
        return fail("the log folder cannot be resolved: the account has no home folder");
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    // Not waited for; reaped in the background when it ends.
    return vellumora::spawn_detached(program, file_manager_command(dir).second);
}

}  // namespace vellumora::logging

namespace vellumora {

// Does not return: fatal aborts, unless a replacement set for tests throws or ends the process.
void must_failed(const std::string& text, const char* expr) {
    logging::fatal(fmt::format("MUST({}) failed: {}", expr, text));
}

}  // namespace vellumora
