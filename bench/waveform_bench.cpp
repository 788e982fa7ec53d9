// The waveform's two costs beside what bounds them, in one run: building the peak file of one
// hour of audio against ffmpeg decoding the same file to /dev/null (decoding is the limit: at
// most 1.3x), and answering level 0 of that file (14,400,024 bytes) against one pread of the
// same bytes from the page cache (at most 2x).
//
//   build/bench/vellumora_bench --benchmark_filter='OneHour|Level0'

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/allocator.hpp"
#include "media/ffmpeg.hpp"
#include "media/peak_file.hpp"

namespace {

using namespace vellumora;

// One hour of a tone as a 64 kb/s MP3, and its peak file, made once per process.
struct HourOfAudio {
    std::filesystem::path dir;
    std::string media;
    std::filesystem::path peaks;

    HourOfAudio() {
        tune_allocator();  // as the programs do at their start
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-waveform-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        media = (dir / "hour.mp3").string();
        const std::string make =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
            "sine=frequency=220:sample_rate=44100:duration=3600 -ac 1 -c:a libmp3lame -b:a 64k '" +
            media + "'";
        if (std::system(make.c_str()) != 0) std::abort();
        peaks = dir / "waveform.pek";
        if (!media::build_peak_file("/usr/bin/ffmpeg", media, peaks, nullptr)) std::abort();
    }
    ~HourOfAudio() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

HourOfAudio& hour() {
    static HourOfAudio h;
    return h;
}

void BM_PeakFileBuild_OneHour(benchmark::State& st) {
    auto& h = hour();
    const auto out = h.dir / "built.pek";
    for (auto _ : st) {
        auto header = media::build_peak_file("/usr/bin/ffmpeg", h.media, out, nullptr);
        if (!header) st.SkipWithError(header.error().text().c_str());
        benchmark::DoNotOptimize(header);
    }
}
BENCHMARK(BM_PeakFileBuild_OneHour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegDecodeToDevNull_OneHour(benchmark::State& st) {
    auto& h = hour();
    for (auto _ : st) {
        auto run = media::run_program("/usr/bin/ffmpeg", {"-i", h.media, "-ac", "1", "-ar", "16000",
                                                          "-f", "s16le", "-y", "/dev/null"},
                                      kFfmpegTimeLimit);
        if (!run || run->status != 0) st.SkipWithError("ffmpeg failed");
    }
}
BENCHMARK(BM_FfmpegDecodeToDevNull_OneHour)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_WaveformLevel0Answer(benchmark::State& st) {
    auto& h = hour();
    const media::LevelChoice level0{media::LevelChoice::Rule::Target, 0};
    for (auto _ : st) {
        auto reply = media::waveform_reply(h.peaks, h.media, level0, nullptr);
        if (!reply || reply->bytes.size() != 14400024) st.SkipWithError("unexpected answer");
        benchmark::DoNotOptimize(reply->bytes.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * 14400024);
}
BENCHMARK(BM_WaveformLevel0Answer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreadLevel0Bytes(benchmark::State& st) {
    auto& h = hour();
    std::string buffer(14400000, '\0');
    const int fd = ::open(h.peaks.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : st) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 36);
        if (n != static_cast<ssize_t>(buffer.size())) st.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * 14400000);
}
BENCHMARK(BM_PreadLevel0Bytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
