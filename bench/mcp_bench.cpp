// One "tools/call" of the reference tool server's echo over its standard streams: through the
// protocol client (its reader thread, id matching, the strict reader) against a bare JSON-RPC
// write and read on the pipes of a second copy of the same server, side by side in every
// iteration. The counter client_x_bare is the ratio of the two; it should stay within 1.3.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "core/process.hpp"
#include "core/programs.hpp"
#include "mcp/client.hpp"

namespace {

using namespace vellumora;
using Clock = std::chrono::steady_clock;

// An unset PATH becomes an empty string, since a null pointer must not reach the search.
std::string node_program() {
    const char* path = std::getenv("PATH");
    auto node = find_in_path("node", path ? path : "");
    if (!node) bench::die("node is not on PATH");
    return node->string();
}

// The server spoken to by hand: one line out, lines in until the reply with that id.
class BarePeer {
  public:
    // Starts the server and completes the handshake, so that the first exchange in the timed loop
    // is already an ordinary call. The initialized notification goes through send alone, because a
    // JSON-RPC notification gets no reply to wait for.
    BarePeer() {
        SpawnOptions options;
        options.stdin_pipe = true;
        options.stdout_mode = StreamMode::Pipe;
        options.stderr_mode = StreamMode::Null;
        options.own_group = true;
        child.emplace(bench::must(
            spawn_process(node_program(), {VELLUMORA_TOOL_SERVER_PEER, "stdio"}, options),
            "start the bare peer"));
        input = child->take_stdin();
        exchange(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
            0);
        send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }

    // Skips whatever is not the awaited reply. Text that fails to parse comes back as a discarded
    // value instead of an exception and is no object; a message without an id reads as -1, which
    // no request here uses.
    nlohmann::json exchange(const std::string& line, std::int64_t id) {
        send(line);
        for (;;) {
            const auto message = nlohmann::json::parse(next_line(), nullptr, false);
            if (message.is_object() && message.value("id", std::int64_t(-1)) == id) return message;
        }
    }

  private:
    void send(const std::string& line) {
        const std::string out = line + "\n";
        // The line must go out in a single write; a partial write counts as a failure and is not
        // resumed.
        if (::write(input.get(), out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
            bench::die("write to the bare peer");
        }
    }
    // One read may bring several lines or part of one. With "A\nB" in the buffer this returns A
    // and keeps B for the next call.
    std::string next_line() {
        for (;;) {
            if (auto end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t n = ::read(child->stdout_fd(), chunk, sizeof chunk);
            // Zero means end of file and a negative value an error; either way no reply can come,
            // and the loop would otherwise not end.
            if (n <= 0) bench::die("the bare peer closed its output");
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::optional<ChildProcess> child;
    // Declared after child, so it is destroyed before it.
    UniqueFd input;
    std::string buffer;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both servers are started and initialised before the loop, so process start and handshake are not
// timed.
void BM_EchoRoundTrip(benchmark::State& state) {
    auto client = bench::must(
        mcp::start_stdio_client(
            mcp::StdioServer{
                node_program(),
                {VELLUMORA_TOOL_SERVER_PEER, "stdio"},
                {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")}},
            {}, "bench"),
        "start the peer");
    bench::must(mcp::initialize(*client), "handshake");
    BarePeer bare;
    const nlohmann::json args = {{"message", "hi"}};
    // Starts at 1 because the bare peer's handshake used id 0.
    std::int64_t id = 1;
    double through_client = 0;
    double by_hand = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto reply = mcp::call_tool(*client, "echo", &args);
        // The time is taken before the error check, which keeps that check out of the measurement.
        const double c = seconds_since(start);
        if (!reply) bench::die(reply.error().text());
        benchmark::DoNotOptimize(reply);
        start = Clock::now();
        const std::string line =
            R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
            R"(,"method":"tools/call","params":{"name":"echo","arguments":{"message":"hi"}}})";
        // The line already carries the current id; the postfix increment passes that same number
        // to match on and leaves the next one for the following iteration.
        auto bare_reply = bare.exchange(line, id++);
        by_hand += seconds_since(start);
        benchmark::DoNotOptimize(bare_reply);
        through_client += c;
        // Only the client's time is reported to the library, so it alone counts towards the
        // two-second minimum; the bare exchange shows up just in the counters.
        state.SetIterationTime(c);
    }
    state.counters["client_us"] = through_client / static_cast<double>(state.iterations()) * 1e6;
    state.counters["bare_us"] = by_hand / static_cast<double>(state.iterations()) * 1e6;
    // Both sums cover the same iterations, so their quotient equals the ratio of the two means.
    state.counters["client_x_bare"] = through_client / by_hand;
}
BENCHMARK(BM_EchoRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
