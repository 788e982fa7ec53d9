// Reading a streamed chat reply of 10 MB (about 58,000 events): the framing with its UTF-8
// decoding against a memchr scan for line ends over the same bytes, and the full handling (the
// framing, each event's JSON read and folded into the reply) beside it. Each run measures all
// three in every iteration and reports the ratios as counters; the framing should stay within
// 3x of the scan.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "llm/chat.hpp"
#include "llm/event_stream.hpp"

namespace {

using namespace vellumora;
using Clock = std::chrono::steady_clock;

std::string make_stream() {
    std::string out;
    out.reserve(10u << 20);
    const char* words[] = {"the ", "caf\xC3\xA9 ", "stream ", "\xE6\x97\xA5\xE6\x9C\xAC ", "reply ", "is "};
    std::size_t i = 0;
    while (out.size() < (10u << 20)) {
        out += fmt::format(
            "data: {{\"id\":\"chatcmpl-B4c9x2\",\"object\":\"chat.completion.chunk\",\"created\":1766150000,"
            "\"model\":\"gpt-4.1\",\"choices\":[{{\"index\":0,\"delta\":{{\"content\":\"{}\"}},"
            "\"finish_reason\":null}}]}}\n\n",
            words[i++ % 6]);
    }
    out += "data: [DONE]\n\n";
    return out;
}

std::vector<std::string_view> chunks_of(const std::string& stream, std::size_t size) {
    std::vector<std::string_view> out;
    if (size == 0) return {stream};
    for (std::size_t at = 0; at < stream.size(); at += size) {
        out.push_back(std::string_view(stream).substr(at, size));
    }
    return out;
}

std::size_t memchr_lines(const std::vector<std::string_view>& chunks) {
    std::size_t lines = 0;
    for (auto c : chunks) {
        const char* p = c.data();
        const char* end = c.data() + c.size();
        while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(nl) + 1;
        }
    }
    return lines;
}

std::size_t framed(const std::vector<std::string_view>& chunks) {
    llm::EventStreamDecoder decoder;
    std::size_t payloads = 0;
    for (auto c : chunks) {
        (void)decoder.push(c, [&](std::string_view p) { payloads += p.size() > 0 ? 1 : 0; });
    }
    return payloads;
}

std::size_t handled(const std::vector<std::string_view>& chunks) {
    llm::EventStreamDecoder decoder;
    llm::StreamAccumulator acc;
    std::size_t pieces = 0;
    const llm::PieceSink sink = [&](std::string_view) { ++pieces; };
    for (auto c : chunks) {
        (void)decoder.push(c, [&](std::string_view p) {
            if (p != "[DONE]") llm::handle_openai_stream_event(acc, p, sink);
        });
    }
    return pieces;
}

template <class F>
double seconds(F&& f) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Arg: the chunk size in bytes; 0 gives the whole stream as one chunk.
void BM_StreamFraming(benchmark::State& state) {
    static const std::string stream = make_stream();
    const auto chunks = chunks_of(stream, static_cast<std::size_t>(state.range(0)));
    double scan = 0;
    double frame = 0;
    double full = 0;
    for (auto _ : state) {
        scan += seconds([&] { return memchr_lines(chunks); });
        const double f = seconds([&] { return framed(chunks); });
        frame += f;
        full += seconds([&] { return handled(chunks); });
        state.SetIterationTime(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["events"] = static_cast<double>(framed(chunks));
    state.counters["framing_x_memchr"] = frame / scan;
    state.counters["full_x_memchr"] = full / scan;
}
BENCHMARK(BM_StreamFraming)->Arg(16384)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
