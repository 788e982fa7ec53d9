// Local subtitle generation of ten minutes of audio through the headless host, with a recogniser
// that answers at once (a cue every five seconds), beside the conversion to the processing WAV of
// the same file alone: what the pipeline adds around the conversion (reading the WAV, the cue
// store, the events) should stay within a fifth of it. The processing WAV is removed before each
// run, so every run converts again.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/allocator.hpp"
#include "host/setup.hpp"
#include "llm/config.hpp"
#include "media/ffmpeg.hpp"
#include "speech/stt.hpp"
#include "speech/whisper_engine.hpp"
#include "support/whisper_model.hpp"

namespace {

using namespace vellumora;
namespace fs = std::filesystem;

constexpr int kSeconds = 600;

class InstantState final : public speech::WhisperState {
  public:
    int n_segments() const override { return static_cast<int>(texts.size()); }
    std::string_view segment_text(int i) const override { return texts[i]; }
    std::int64_t segment_t0(int i) const override { return std::int64_t{i} * 500; }
    std::int64_t segment_t1(int i) const override { return std::int64_t{i} * 500 + 400; }
    std::vector<std::string> texts;
};

class InstantModel final : public speech::WhisperModel {
  public:
    Result<std::unique_ptr<speech::WhisperState>> create_state() override {
        return std::unique_ptr<speech::WhisperState>(std::make_unique<InstantState>());
    }
    Result<void> full(speech::WhisperState& state, const speech::WhisperDecodeParams& params,
                      std::span<const float> samples) override {
        auto& s = dynamic_cast<InstantState&>(state);
        s.texts.clear();
        const auto n = static_cast<int>(samples.size() / (16000 * 5));
        for (int i = 0; i < n; ++i) {
            s.texts.push_back(fmt::format(" Line number {} of the talk.", i));
            if (params.on_new_segments) params.on_new_segments(s, 1);
        }
        return {};
    }
};

class InstantEngine final : public speech::WhisperEngine {
  public:
    Result<std::shared_ptr<speech::WhisperModel>> load_model(
        const fs::path&, const speech::WhisperContextOptions&) override {
        return std::shared_ptr<speech::WhisperModel>(std::make_shared<InstantModel>());
    }
    Result<std::unique_ptr<speech::VadModel>> load_vad(const fs::path&,
                                                       const speech::VadContextOptions&) override {
        return fail("no voice-activity model here");
    }
};

// A host under a temporary HOME with the instant recogniser, the tests' tiny model and one library
// item of ten minutes of tone made by ffmpeg.
struct Bench {
    fs::path dir;
    fs::path media;
    std::unique_ptr<host::Host> host;
    std::int64_t id = 0;

    Bench() {
        tune_allocator();
        std::string tmpl = (fs::temp_directory_path() / "vellumora-speech-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        for (const char* var :
             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            ::unsetenv(var);
        }
        ::setenv("HOME", dir.c_str(), 1);
        media = dir / "talk.m4a";
        const std::string cmd = fmt::format(
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=330:duration={} "
            "-c:a aac '{}'",
            kSeconds, media.string());
        if (std::system(cmd.c_str()) != 0) std::abort();

        host = std::make_unique<host::Host>();
        auto engine = std::make_shared<InstantEngine>();
        host->app().states().manage(std::make_shared<speech::SttState>(
            [engine] { return Result<std::shared_ptr<speech::WhisperEngine>>(engine); }));
        if (!host->setup()) std::abort();
        // The tests' tiny model, where the installed-model lookup finds it; the instant
        // recogniser answers in its place.
        const fs::path models = host->app().state<llm::ModelsFolder>().dir;
        fs::create_directories(models);
        vellumora::testing::write_tiny_whisper_model(models / "ggml-tiny.en.bin",
                                                     vellumora::testing::tiny_hello_model());
        auto opened = host->call("open_video", nlohmann::json{{"videoPath", media.string()}});
        if (!opened.ok) std::abort();
        id = nlohmann::json::parse(opened.body)[0].template get<std::int64_t>();
    }
    ~Bench() {
        host.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path processing_dir() const {
        return dir / ".cache" / "com.vellumora.player" / "media-cache" / std::to_string(id) /
               "processing";
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

void BM_LocalGenerationTenMinutes(benchmark::State& st) {
    auto& b = bench();
    for (auto _ : st) {
        st.PauseTiming();
        std::error_code ec;
        fs::remove_all(b.processing_dir(), ec);
        st.ResumeTiming();
        auto out = b.host->call(
            "generate_subtitles",
            nlohmann::json{{"videoPath", b.media.string()}, {"videoId", b.id}, {"language", "en"}});
        if (!out.ok) {
            st.SkipWithError(out.body.c_str());
            break;
        }
    }
}
BENCHMARK(BM_LocalGenerationTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConversionAloneTenMinutes(benchmark::State& st) {
    auto& b = bench();
    const std::string out = (b.dir / "alone.wav").string();
    const std::string ffmpeg = media::ffmpeg_path().value_or("ffmpeg");
    for (auto _ : st) {
        auto run = media::ffmpeg_to_wav_16k_norm(ffmpeg, b.media.string(), out);
        if (!run || run->status != 0) {
            st.SkipWithError("ffmpeg failed");
            break;
        }
    }
}
BENCHMARK(BM_ConversionAloneTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
