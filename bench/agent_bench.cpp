// The agent turn's own work per round against the loopback model: a 16-round turn (notice,
// compaction of about 40,000 estimated tokens of tool results, the guard, dispatch of a parked
// read) minus 16 bare chat_completion calls with the same conversation; the difference per round
// is reported as "loop_ms_per_round" and should stay under 2 ms. And a window read at character
// 190,000 of a parked 200,000-character result against a plain copy of its 6,000 characters:
// "window_over_copy" should stay at most 2.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "agent/parking.hpp"
#include "agent/turn_loop.hpp"
#include "app/app.hpp"
#include "app/main_loop.hpp"
#include "app/runtime.hpp"
#include "bench_support.hpp"
#include "core/allocator.hpp"
#include "core/http_client.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "llm/chat.hpp"
#include "llm/chat_records.hpp"
#include "support/tool_states.hpp"

namespace {

using namespace vellumora;

// The empty states a turn's tools borrow, beside a headless App: the benchmarks' turns call no
// tool that reaches them.
struct TurnStates {
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    std::shared_ptr<HeadlessMainLoop> loop = std::make_shared<HeadlessMainLoop>();
    App app{runtime, loop, std::make_shared<RecordingEventSink>()};
    testing::ToolStates states{app, bench::temp_dir()};
    [[nodiscard]] agent::TurnEnvironment environment() {
        return agent::TurnEnvironment(states.context());
    }
};
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The loopback model of the two turn benchmarks and their conversation. Each round the model
// asks for read_tool_result with fresh arguments, so the guard lets it through, and keeps the
// request's body while `recording` is set. The history holds 40 tool results of 4,000 characters
// each (about 40,000 estimated tokens).
struct ParkedReadTurn {
    testing::FakeLlmProvider fake;
    int n = 0;
    bool recording = false;
    std::vector<std::string> bodies;
    const llm::ActiveProvider provider{fake.base_url(), "gpt-4o", "sk-bench",
                                       llm::ProviderKind::OpenAi};
    std::vector<llm::WireMessage> history = {{"system", "You help.", std::nullopt, std::nullopt},
                                             {"user", "go", std::nullopt, std::nullopt}};
    const json tools = json::array({{{"type", "function"},
                                     {"function",
                                      {{"name", "read_tool_result"},
                                       {"description", "read"},
                                       {"parameters", {{"type", "object"}}}}}}});

    ParkedReadTurn() {
        fake.on_chat([this](const testing::RecordedRequest& request) {
            if (recording) bodies.push_back(request.body);
            const int k = n++;
            return testing::FakeLlmProvider::chat_tool_calls(json::array(
                {{{"id", "c" + std::to_string(k)},
                  {"type", "function"},
                  {"function",
                   {{"name", "read_tool_result"},
                    {"arguments", R"({"id":"r)" + std::to_string(k % 5 + 1) + R"("})"}}}}}));
        });
        for (int i = 0; i < 40; ++i) {
            history.push_back(
                {"tool", std::string(4000, 'a' + i % 26), std::nullopt, "h" + std::to_string(i)});
        }
    }
    ParkedReadTurn(const ParkedReadTurn&) = delete;
    ParkedReadTurn& operator=(const ParkedReadTurn&) = delete;

    // One whole turn over the history, waited for.
    void run(TurnStates& turn_states) const {
        agent::TurnRequest request;
        request.messages = history;
        request.tools = tools;
        request.provider = provider;
        std::promise<void> ended;
        agent::run_orchestrate_turn(std::move(request), turn_states.environment(),
                                    [&](Result<agent::AgentChatReply>) { ended.set_value(); });
        ended.get_future().wait();
    }
};

void BM_AgentLoopPerRound(benchmark::State& state) {
    TurnStates turn_states;
    ParkedReadTurn turn;
    double loop_total = 0;
    double bare_total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        turn.run(turn_states);
        const auto t1 = Clock::now();
        llm::ChatRequestOptions options;
        options.tools = turn.tools;
        options.tool_choice = "auto";
        for (int r = 0; r < 16; ++r) {
            auto reply = llm::chat_completion(turn.provider, turn.history, options);
            benchmark::DoNotOptimize(reply);
        }
        const auto t2 = Clock::now();
        loop_total += std::chrono::duration<double, std::milli>(t1 - t0).count();
        bare_total += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["loop_ms_per_round"] = (loop_total - bare_total) / iterations / 16.0;
}
BENCHMARK(BM_AgentLoopPerRound)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 16-round turn over a conversation of about 40,000 estimated tokens (40 tool results of 4,000
// characters) against its floor: the same request bodies, recorded by the fake model as the turn
// sent them, each sent again by a bare POST. Runs interleave turn and floor; counter ratio (the
// turn's time over the floor's; the goal is at most 1.3).
void BM_AgentRound40kTokens(benchmark::State& state) {
    TurnStates turn_states;
    tune_allocator();  // as the program starts: the bodies are larger than a fresh mapping pays
    ParkedReadTurn turn;
    // The bodies of one turn, as the floor sends them.
    turn.recording = true;
    turn.run(turn_states);
    turn.recording = false;
    HttpRequest post;
    post.method = "POST";
    post.url = turn.provider.base_url + "/chat/completions";
    post.headers = {"Content-Type: application/json", "Authorization: Bearer sk-bench"};
    auto bare = [&] {
        for (const auto& body : turn.bodies) {
            post.body = body;
            auto reply = http_send(post);
            if (!reply || !reply->success()) std::abort();
            auto parsed = llm::parse_chat_completion(reply->body);
            benchmark::DoNotOptimize(parsed);
        }
    };
    double turn_total = 0;
    double bare_total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        turn.run(turn_states);
        const auto t1 = Clock::now();
        bare();
        const auto t2 = Clock::now();
        turn_total += std::chrono::duration<double>(t1 - t0).count();
        bare_total += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["rounds"] = static_cast<double>(turn.bodies.size());
    if (bare_total > 0) state.counters["ratio"] = turn_total / bare_total;
}
BENCHMARK(BM_AgentRound40kTokens)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ParkedWindow(benchmark::State& state) {
    std::string text;
    text.reserve(400'000);
    while (text.size() < 200'000 * 2) text += "caf\xC3\xA9 ";
    agent::ParkedResults store;
    (void)store.park_tool_result("web_fetch", "c1", text, 6000);
    const std::string plain = text.substr(0, 7200);
    double window_total = 0;
    double copy_total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 100; ++i) {
            auto w = store.read_parked_result("r1", 190'000, std::nullopt);
            benchmark::DoNotOptimize(w);
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < 100; ++i) {
            std::string copy(plain);
            benchmark::DoNotOptimize(copy);
        }
        const auto t2 = Clock::now();
        window_total += std::chrono::duration<double>(t1 - t0).count();
        copy_total += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["window_over_copy"] = window_total / copy_total;
}
BENCHMARK(BM_ParkedWindow);

}  // namespace
