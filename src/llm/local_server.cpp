/*
 * Runs at most one llama-server child per LlmState and records the process ids it starts, so that
 * a later run can end servers left behind. spawn_server finds the program, opens the log, starts
 * the child, records its id and stores its handle, all under server_lock. stop_server ends the
 * child, sweeps the port with the help of the record and deletes the record last. The record and
 * the log share one runtime folder; the timing settings are process-wide and have their own lock.
 */
#include "llm/local_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/http_client.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"
#include "llm/model_catalog.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

constexpr std::string_view kPidsName = "vellumora_llama_server.pids";

std::mutex& timing_lock() {
    static std::mutex lock;
    return lock;
}

// Returns a reference to the shared settings, so the caller must hold timing_lock() for as long as
// it uses it.
LocalServerTiming& timing_store() {
    static LocalServerTiming timing;
    return timing;
}

// An empty XDG_RUNTIME_DIR counts as unset. The cache folder is created on demand; a failure to
// create it is dropped here and shows up only when a file in it cannot be opened.
fs::path runtime_folder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    const fs::path cache = app_cache_dir();
    std::error_code ec;
    fs::create_directories(cache, ec);
    return cache;
}

// The ids of the servers this program started that have not been stopped yet.
fs::path pids_path() { return runtime_folder() / kPidsName; }

// A missing file gives an empty set, which makes sweep_port return at once.
std::set<std::string> recorded_pids() {
    std::set<std::string> out;
    std::ifstream in(pids_path());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.insert(line);
    }
    return out;
}

// Appends, so that ids left by earlier runs stay in the record until a stop has swept them.
void record_pid(pid_t pid) {
    std::ofstream out(pids_path(), std::ios::app);
    out << pid << '\n';
}

void forget_pids() {
    std::error_code ec;
    fs::remove(pids_path(), ec);
}

// A program's standard output, none when it cannot be run.
std::optional<std::string> run_output(const std::string& program,
                                      const std::vector<std::string>& args) {
    SpawnOptions opts;
    opts.stdout_mode = StreamMode::Pipe;
    opts.stderr_mode = StreamMode::Null;
    auto child = spawn_process(program, args, opts);
    if (!child) return std::nullopt;
    // Read to the end before waiting: a child that fills the pipe would otherwise block while this
    // side waits for its exit. The exit status is not looked at.
    std::string out = child->read_stdout_all();
    (void)child->wait();
    return to_valid_utf8(out);
}

std::optional<int> run_status(const std::string& program, const std::vector<std::string>& args) {
    auto child = spawn_process(program, args, SpawnOptions{StreamMode::Null, StreamMode::Null});
    if (!child) return std::nullopt;
    auto status = child->wait();
    if (!status) return std::nullopt;
    return *status;
}

// from_chars takes no plus sign, so one is removed first. The whole piece must be consumed and fit
// 32 bits: "12a", "-1" and "4294967296" are refused.
bool parses_as_u32(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return false;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    return ec == std::errc() && end == piece.data() + piece.size();
}

void sweep_port() {
    // Only servers this program started are ever ended; without one there is nothing to look for.
    const auto ours = recorded_pids();
    if (ours.empty()) return;
    // lsof also lists clients connected to the port, so being in this list is not enough to be
    // ended.
    auto listing = run_output("lsof", {"-ti", fmt::format(":{}", local_server_port())});
    if (!listing) return;
    std::istringstream in(*listing);
    std::string piece;
    while (in >> piece) {
        if (!parses_as_u32(piece)) continue;
        // Brought to the form record_pid writes, because the ids are compared as text: "+0812"
        // becomes "812".
        std::string id = piece.starts_with('+') ? piece.substr(1) : piece;
        while (id.size() > 1 && id.front() == '0') id.erase(0, 1);
        if (!ours.contains(id)) continue;
        // The system can give a recorded id to another process once the server has ended, so the
        // process name is checked as well.
        auto comm = run_output("ps", {"-p", piece, "-o", "comm="});
        if (comm && comm->find("llama-server") != std::string::npos) {
            (void)run_status("kill", {"-9", piece});
        }
    }
}

}  // namespace

std::string local_server_url() { return fmt::format("http://127.0.0.1:{}", local_server_port()); }

std::optional<std::string> current_model_path(LlmState& state, const ModelsFolder& models) {
    {
        // The inner block releases selected_lock before the default is looked up.
        std::scoped_lock guard(state.selected_lock);
        if (state.selected_model) return state.selected_model;
    }
    return default_model_path(models);
}

std::optional<fs::path> find_server_binary() {
    // A path that does not exist is no error; the search goes on with the next place.
    if (const char* env = std::getenv("LLAMA_SERVER_BIN"); env != nullptr && is_valid_utf8(env)) {
        if (*env != '\0' && path_exists(env)) return fs::path(env);
    }
    if (auto dir = executable_dir()) {
        if (path_exists(*dir / "llama-server")) return *dir / "llama-server";
    }
    if (path_exists("/opt/homebrew/bin/llama-server"))
        return fs::path("/opt/homebrew/bin/llama-server");
    SpawnOptions opts;
    opts.stdout_mode = StreamMode::Pipe;
    opts.stderr_mode = StreamMode::Null;
    if (auto child = spawn_process("which", {"llama-server"}, opts)) {
        const std::string out = child->read_stdout_all();
        auto status = child->wait();
        // `which` ends its output with a line end, hence the trimming before the path is tested.
        if (status && *status == 0) {
            const std::string found = trim_unicode(to_valid_utf8(out));
            if (!found.empty() && path_exists(found)) return fs::path(found);
        }
    }
    return std::nullopt;
}

// "--cont-batching" is the one flag without a value, which makes the count odd. The loopback host
// keeps the server unreachable from other machines.
std::vector<std::string> server_arguments(const std::string& model_path, std::uint32_t ctx_size) {
    const std::string port = std::to_string(local_server_port());
    // clang-format off
    std::vector<std::string> args = {
        "-m",            model_path, "--port",          port,
        "--host",        "127.0.0.1", "--ctx-size",     std::to_string(ctx_size),
        "--n-gpu-layers", "999",      "--cache-type-k", "q8_0",
        "--cache-type-v", "q8_0",     "--flash-attn",   "on",
        "--cont-batching", "--cache-reuse", "256",      "--reasoning-format",
        "none",          "--reasoning", "off",
    };
    // clang-format on
    if (ascii_lower(model_path).find("hermes") != std::string::npos) {
        args.push_back("--chat-template");
        args.push_back("chatml");
    }
    return args;
}

// The lock is held from the test to the storing of the handle, so two calls at once cannot start
// two servers. A running server gives success even if it was started with another model or context
// size; to change these, call stop_server first.
Result<void> spawn_server(LlmState& state, const std::string& model_path, std::uint32_t ctx_size) {
    std::scoped_lock guard(state.server_lock);
    if (state.server) {
        // A server that ended by itself is reaped, so that it does not block a new start.
        auto ended = state.server->try_wait();
        // A failed status query is treated like a running server: nothing new is started.
        if (!ended || !*ended) return {};
        state.server.reset();
    }
    const auto args = server_arguments(model_path, ctx_size);
    const auto binary = find_server_binary();
    if (!binary) return fail("llama-server engine not found (reinstall the app).");
    // Truncated at each start, so the log tail describes the latest server only. If the log cannot
    // be opened, the server still starts and its error output is discarded.
    UniqueFd log(::open(server_log_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    SpawnOptions opts;
    opts.stdout_mode = StreamMode::Null;
    opts.stderr_mode = log ? StreamMode::Fd : StreamMode::Null;
    opts.stderr_fd = log.get();
    auto child = spawn_process(binary->string(), args, opts);
    if (!child) return fail("Failed to start llama-server: " + child.error().text());
    record_pid(child->pid());
    state.server = std::move(*child);
    // Set only after a successful start, so a failed one leaves the previous size in place.
    std::scoped_lock ctx(state.ctx_lock);
    state.ctx_size = ctx_size;
    return {};
}

// The sweep runs even when no server is held, which is how leftovers of an earlier run are ended.
// The record must go last, since sweep_port ends nothing without it.
void stop_server(LlmState& state) {
    std::scoped_lock guard(state.server_lock);
    if (state.server) {
        state.server->kill();
        (void)state.server->wait();
        state.server.reset();
    }
    sweep_port();
    forget_pids();
}

// A failed status query counts as not running, the opposite of what spawn_server assumes.
bool server_is_running(LlmState& state) {
    std::scoped_lock guard(state.server_lock);
    if (!state.server) return false;
    auto ended = state.server->try_wait();
    return ended && !*ended;
}

fs::path server_log_path() { return runtime_folder() / kServerLogName; }

std::string server_log_tail() {
    std::ifstream in(server_log_path(), std::ios::binary);
    if (!in) return {};
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    // With 10 lines the output starts at index 2; with 8 or fewer it starts at 0.
    const std::size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += to_valid_utf8(lines[i]);
    }
    return out;
}

std::string model_display_name(std::string_view file_name) {
    std::string stem(file_name);
    if (stem.size() > 4 && stem.ends_with(".gguf")) stem.resize(stem.size() - 5);
    // Matching uses the lower-case copy, while the fallback keeps the case of the stem:
    // "Qwen_Qwen3.5-4B-Q4_K_M.gguf" becomes "Qwen Qwen3.5 4B Q4 K M".
    const std::string s = ascii_lower(stem);
    auto has = [&](std::string_view part) { return s.find(part) != std::string::npos; };
    if (has("qwen3.5") && has("9b")) return "Qwen 3.5-9B";
    // Must precede the Llama tests, because such a name also holds "llama", "3.1" and "8b".
    // Likewise "3.1" is tested before the plain "3" that it contains.
    if (has("hermes") && has("llama") && has("3.1") && has("8b")) return "Hermes-3 Llama 3.1 8B";
    if (has("llama")) {
        if (has("3.1") && has("70b")) return "Llama 3.1 70B Instruct";
        if (has("3.1") && has("8b")) return "Llama 3.1 8B Instruct";
        if (has("3") && has("8b")) return "Llama 3 8B Instruct";
    }
    for (auto& c : stem) {
        if (c == '-' || c == '_') c = ' ';
    }
    return stem;
}

// A refused connection, a timeout and a status outside 2xx all give false, so a caller cannot tell
// them apart.
bool health_probe(std::chrono::milliseconds timeout) {
    HttpRequest req;
    req.url = local_server_url() + "/health";
    req.timeouts.connect = timeout;
    req.timeouts.total = timeout;
    auto reply = http_send(req);
    return reply && reply->success();
}

void set_local_server_timing(LocalServerTiming timing) {
    std::scoped_lock guard(timing_lock());
    timing_store() = std::move(timing);
}

// Returns a copy, so its now and sleep functions can be called without holding the lock.
LocalServerTiming local_server_timing() {
    std::scoped_lock guard(timing_lock());
    return timing_store();
}

}  // namespace vellumora::llm
