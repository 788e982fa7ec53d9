/*
 * Turns media files into mono float samples through an ffmpeg child process and measures those
 * samples. The decode functions build an argument list and hand it to one runner, which enforces
 * the length limit, rebuilds samples from the pipe and turns the child's outcome into an error
 * text. Pitch tracking runs a difference function over each frame that is loud enough, and the
 * similarity score resamples, normalises and aligns two of the resulting contours. The spectrogram
 * passes windowed FFT frames through mel filters. Apart from the caller's process tracker, the
 * mutex around FFTW's planner is the only state shared between calls.
 */
#include "media/audio_analysis.hpp"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "media/ffmpeg.hpp"
#include "media/text.hpp"

namespace vellumora::media {
namespace {

constexpr std::size_t kDecodePiece = 256 * 1024;

constexpr const char* kNoFfmpeg = "ffmpeg not found. Install with: brew install ffmpeg";

std::string too_long_text() {
    return fmt::format("the audio is longer than {} hours and is not analysed",
                       kMaxAnalysisSeconds / 3600);
}

// Reads the child's output to the end or to the limit, then waits for it on both paths before
// judging the result. Samples gathered before a failure are discarded: the caller gets a complete
// decode or an error.
Result<std::vector<float>> run_decoder(const std::string& ffmpeg,
                                       const std::vector<std::string>& args, int rate,
                                       FfmpegProcesses* children, const char* empty_text) {
    auto slot =
        start_tracked(children, ffmpeg, args, SpawnOptions{StreamMode::Pipe, StreamMode::Null});
    if (!slot) return fail("Failed to run ffmpeg: " + slot.error().text());

    // The limit counts samples, so it scales with the rate: 21,600 s at 8,000 a second is
    // 172,800,000 samples, about 691 MB of floats.
    const std::uint64_t max_samples = kMaxAnalysisSeconds * static_cast<std::uint64_t>(rate);
    std::vector<float> out;
    std::uint64_t bytes = 0;
    bool too_long = false;
    char carry[4];
    std::size_t carried = 0;
    {
        // The inner block ends the stream's lifetime before the child is waited for, so the wait
        // does not happen with the read end still held here.
        UniqueFd stream = take_output(**slot, 1);
        read_pieces(stream.get(), kDecodePiece, [&](std::string_view piece) {
            bytes += piece.size();
            // Pieces can end in the middle of a sample, so up to 3 bytes wait in carry for the
            // next piece. Pieces of 10 and 6 bytes give two samples with 2 bytes carried, then the
            // third sample completed from 2 new bytes, then one whole sample.
            std::size_t i = 0;
            while (carried != 0 && carried < 4 && i < piece.size()) carry[carried++] = piece[i++];
            if (carried == 4) {
                float v = 0;
                std::memcpy(&v, carry, 4);
                out.push_back(v);
                carried = 0;
            }
            const std::size_t whole = (piece.size() - i) / 4;
            // Checked before the resize, so a stream past the limit never makes the buffer grow by
            // the piece that crosses it.
            if (out.size() + whole > max_samples) {
                too_long = true;
                return false;
            }
            const std::size_t at = out.size();
            out.resize(at + whole);
            // memcpy is used because the samples in the piece need not be aligned for float. The
            // bytes are taken in their stored order, so the f32le output has to match a
            // little-endian host.
            if (whole > 0) std::memcpy(out.data() + at, piece.data() + i, whole * 4);
            i += whole * 4;
            while (i < piece.size()) carry[carried++] = piece[i++];
            return true;
        });
    }
    // A child stopped early may still have output to write, so it is killed before the wait rather
    // than left to finish.
    if (too_long) kill_tracked(**slot);
    auto status = finish_tracked(**slot);
    if (children) children->drop_empty();
    // The order of these checks picks the message. A killed child also ends badly, so the length
    // error comes first; a file without audio can make ffmpeg fail too, so empty output is
    // reported before the exit status.
    if (too_long) return fail(too_long_text());
    if (bytes == 0) return fail(empty_text);
    if (!status) return fail("Failed to run ffmpeg: " + status.error().text());
    if (!*status || **status != 0) {
        return fail(fmt::format("ffmpeg failed part-way through decoding (exit status {})",
                                *status ? std::to_string(**status) : std::string("unknown")));
    }
    return out;
}

// "-flush_packets 0": ffmpeg otherwise writes every packet to the pipe as it comes, and waking the
// reader for each costs more than the decode itself.
std::vector<std::string> decoder_tail(int rate) {
    return {"-ac", "1",         "-ar",   std::to_string(rate),
            "-vn", "-loglevel", "quiet", "-flush_packets",
            "0",   "-f",        "f32le", "pipe:1"};
}

// The planner of FFTW is not thread-safe; executing a plan is.
std::mutex& fftw_planner_lock() {
    // Built on first use, with initialisation that is itself thread-safe, and shared by every
    // Fft512 in the process.
    static std::mutex lock;
    return lock;
}

// One 512-point real forward transform with its buffers, made and destroyed under the planner's
// lock.
class Fft512 {
  public:
    Fft512() {
        std::scoped_lock guard(fftw_planner_lock());
        in = fftwf_alloc_real(kSize);
        out = fftwf_alloc_complex(kSize / 2 + 1);
        // FFTW_ESTIMATE chooses a plan without timing trial transforms, which keeps a plan per
        // spectrogram cheap. A real transform of 512 points has 257 distinct complex outputs,
        // hence the size of out.
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kSize), in, out, FFTW_ESTIMATE);
    }
    ~Fft512() {
        std::scoped_lock guard(fftw_planner_lock());
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    Fft512(const Fft512&) = delete;
    Fft512& operator=(const Fft512&) = delete;

    static constexpr std::size_t kSize = 512;
    float* input() { return in; }
    void run() { fftwf_execute(plan); }
    // Squared magnitude of bin k, without FFTW's missing normalisation; k may run from 0 to 256,
    // and the values belong to the latest run().
    float power(std::size_t k) const { return out[k][0] * out[k][0] + out[k][1] * out[k][1]; }

  private:
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};

struct MelBand {
    std::size_t first = 0;       // first FFT bin with a weight
    std::vector<float> weights;  // consecutive bins from `first`
};

// Builds triangular filters whose corners are evenly spaced in mel. Each band rises from one
// corner to the next and falls to the one after, so 128 bands need 130 corners and neighbouring
// bands overlap by half.
std::vector<MelBand> mel_filters() {
    constexpr std::size_t kPoints = kMelBands + 2;
    constexpr float kMelTop = 2840.0232f;  // mel(8000 Hz) = 2595 * log10(1 + 8000 / 700)
    std::array<float, kPoints> hz{};
    for (std::size_t i = 0; i < kPoints; ++i) {
        const float m = kMelTop * static_cast<float>(i) / static_cast<float>(kPoints - 1);
        hz[i] = 700.0f * (std::pow(10.0f, m / 2595.0f) - 1.0f);
    }
    std::vector<MelBand> bands(kMelBands);
    for (std::size_t b = 0; b < kMelBands; ++b) {
        const float low = hz[b];
        const float centre = hz[b + 1];
        const float high = hz[b + 2];
        MelBand& band = bands[b];
        for (std::size_t k = 0; k < Fft512::kSize / 2; ++k) {
            // Bins lie 16000 / 512 = 31.25 Hz apart, so these filters fit 16 kHz input only.
            const float f = static_cast<float>(k) * 31.25f;
            // The edges are excluded because their weight would be zero. Low bands can be narrower
            // than the bin spacing: band 0 spans 0 to about 27.9 Hz, between bins 0 and 1, so it
            // has no weights and its level stays at -80 dB.
            if (!(f > low && f < high)) continue;
            const float w = f <= centre ? (f - low) / std::max(centre - low, 1e-9f)
                                        : (high - f) / std::max(high - centre, 1e-9f);
            // The bins inside a triangle are consecutive, so the first one and the list of weights
            // describe the whole band.
            if (band.weights.empty()) band.first = k;
            band.weights.push_back(w);
        }
    }
    return bands;
}

}  // namespace

Result<std::vector<float>> decode_audio_f32(const std::string& path, int rate,
                                            FfmpegProcesses* children) {
    const auto ffmpeg = locate_ffmpeg();
    if (!ffmpeg) return fail(kNoFfmpeg);
    // What the container says is asked first, so a long recording is refused at once rather
    // than after gigabytes of it were decoded; a file that says nothing (or lies) still meets
    // the limit while it is read.
    if (auto seconds = probe_duration(path); seconds && *seconds > kMaxAnalysisSeconds) {
        return fail(too_long_text());
    }
    std::vector<std::string> args = {"-i", file_arg(path)};
    for (auto& a : decoder_tail(rate)) args.push_back(std::move(a));
    return run_decoder(*ffmpeg, args, rate, children, kNoAudioData);
}

Result<std::vector<float>> decode_audio_f32_8k(const std::string& path, FfmpegProcesses* children) {
    return decode_audio_f32(path, 8000, children);
}

Result<std::vector<float>> decode_audio_f32_16k(const std::string& path,
                                                FfmpegProcesses* children) {
    return decode_audio_f32(path, 16000, children);
}

std::vector<std::string> segment_decode_args(const std::string& path, std::int64_t start_ms,
                                             std::int64_t end_ms) {
    const std::int64_t start = std::max<std::int64_t>(start_ms, 0);
    // Placed before "-i", both options act on the input: ffmpeg seeks to the start and reads only
    // the stretch instead of decoding everything ahead of it.
    std::vector<std::string> args = {"-ss", secs3(static_cast<double>(start) / 1000.0),
                                     "-t",  secs3(static_cast<double>(end_ms - start) / 1000.0),
                                     "-i",  file_arg(path)};
    for (auto& a : decoder_tail(8000)) args.push_back(std::move(a));
    return args;
}

Result<std::vector<float>> decode_audio_segment(const std::string& path, std::int64_t start_ms,
                                                std::int64_t end_ms, FfmpegProcesses* children) {
    const auto ffmpeg = locate_ffmpeg();
    if (!ffmpeg) return fail(kNoFfmpeg);
    // Uses the same clamped start as segment_decode_args, so the duration passed to "-t" is
    // positive in milliseconds.
    if (end_ms <= std::max<std::int64_t>(start_ms, 0)) return fail("empty segment");
    return run_decoder(*ffmpeg, segment_decode_args(path, start_ms, end_ms), 8000, children,
                       kNoSegmentAudio);
}

std::vector<float> halve_sample_rate(std::span<const float> x) {
    std::vector<float> out(x.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (x[2 * i] + x[2 * i + 1]) * 0.5f;
    return out;
}

SampleRange trim_silence(std::span<const float> x) {
    const std::size_t n = x.size();
    if (n < 321) return {0, n};
    constexpr std::size_t kFrame = 160;
    const std::size_t frames = n / kFrame;
    std::vector<float> rms(frames);
    float loudest = 0;
    for (std::size_t j = 0; j < frames; ++j) {
        float sum = 0;
        for (std::size_t i = 0; i < kFrame; ++i) sum += x[j * kFrame + i] * x[j * kFrame + i];
        rms[j] = std::sqrt(sum / static_cast<float>(kFrame));
        loudest = std::max(loudest, rms[j]);
    }
    // The threshold follows the loudest frame, so quiet recordings are trimmed too, while the
    // fixed minimum keeps faint noise from counting as speech. With a loudest RMS of 0.5 it is
    // 0.02; below 0.125 the minimum applies.
    const float threshold = std::max(0.04f * loudest, 0.005f);
    std::size_t first = frames;
    std::size_t last = 0;
    for (std::size_t j = 0; j < frames; ++j) {
        if (rms[j] >= threshold) {
            if (first == frames) first = j;
            last = j;
        }
    }
    if (first == frames) return {0, n};
    // The margin protects soft onsets and endings. With 20 frames, loud from 6 to 10, the result
    // is samples 320 to 2400: frames 2 to 14, as the end is exclusive. The guard on first prevents
    // unsigned wrap-around near the beginning.
    const std::size_t start = (first >= 4 ? first - 4 : 0) * kFrame;
    const std::size_t end = std::min(last + 5, frames) * kFrame;
    return {start, end};
}

std::vector<float> envelope(std::span<const float> x, std::size_t n) {
    std::vector<float> out(n, 0.0f);
    const std::uint64_t c = x.size();
    if (c == 0 || n == 0) return out;
    float top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t s = c * i / n;
        // When there are more buckets than samples the plain range can be empty, so it is widened
        // to one sample. With 3 samples and 6 buckets, bucket 0 would cover 0 to 0 and becomes 0
        // to 1, and each sample fills two buckets.
        const std::uint64_t e = std::min<std::uint64_t>(std::max(c * (i + 1) / n, s + 1), c);
        float m = 0;
        for (std::uint64_t k = s; k < e; ++k) m = std::max(m, std::fabs(x[k]));
        out[i] = m;
        top = std::max(top, m);
    }
    // Near-silent input is left unscaled, which avoids dividing by zero and blowing up noise to
    // full height.
    if (top > 0.000001f) {
        for (float& v : out) v /= top;
    }
    return out;
}

namespace {

constexpr std::size_t kPitchWindow = 200;
constexpr std::size_t kPitchHop = 80;
constexpr std::size_t kPitchMinLag = 16;
constexpr std::size_t kPitchMaxLag = 133;
// Lags of the difference function computed together: one pass over the window fills them all.
constexpr std::size_t kLagBlock = 16;
// Rounded up to whole blocks plus a slot for lag 0: 133 lags need 9 blocks, so 145 slots. The last
// block fills lags 129 to 144, and r must have room for those past the maximum.
constexpr std::size_t kLagSlots = (kPitchMaxLag + kLagBlock - 1) / kLagBlock * kLagBlock + 1;

// YIN's cumulative mean normalised difference r(τ) of one 200-sample frame, computed in blocks of
// lags as the threshold rule reaches them: the rule stops at the first dip below the threshold
// and its local minimum, and the lags after it are never needed. Each d(τ) is still the sum
// over i = 0, 1, ... of (x[i] - x[i + τ])², added in that order, so every value is the one the
// direct lag-by-lag loop gives; the blocks only let one pass over the window advance 16 sums
// side by side, which the compiler can keep in vector registers.
class FrameDifference {
  public:
    explicit FrameDifference(const float* frame) : f(frame) { r[0] = 1.0f; }

    // r(τ) for τ from 0 to kPitchMaxLag.
    float at(std::size_t tau) {
        while (known < tau) extend();
        return r[tau];
    }

  private:
    void extend() {
        const std::size_t lo = known + 1;
        const std::size_t hi = lo + kLagBlock - 1;
        float acc[kLagBlock] = {};
        // Every lag of the block lies inside the window up to here; after it, only some do.
        const std::size_t full = kPitchWindow - hi;
        // For the first block, lags 1 to 16, full is 184: up to i = 183 even lag 16 reads no
        // further than sample 199. The second loop adds the remaining terms of the shorter lags,
        // so no lag reads past the 200-sample frame.
        std::size_t i = 0;
        for (; i < full; ++i) {
            const float fi = f[i];
            const float* g = f + i + lo;
            for (std::size_t k = 0; k < kLagBlock; ++k) {
                const float diff = fi - g[k];
                acc[k] += diff * diff;
            }
        }
        for (; i + lo < kPitchWindow; ++i) {
            const float fi = f[i];
            for (std::size_t k = 0; i + lo + k < kPitchWindow && k < kLagBlock; ++k) {
                const float diff = fi - f[i + lo + k];
                acc[k] += diff * diff;
            }
        }
        for (std::size_t k = 0; k < kLagBlock; ++k) {
            const std::size_t tau = lo + k;
            const float d = acc[k];
            // The running sum covers lags 1 to tau, so lags must be handled in increasing order
            // and blocks one after another. Dividing d by the mean so far makes the threshold
            // independent of loudness. A sum of zero, as in a constant frame, gives 1, which
            // counts as no dip.
            running += d;
            r[tau] = running > 0 ? d * static_cast<float>(tau) / running : 1.0f;
        }
        known = hi;
    }

    const float* f;
    float running = 0;
    std::size_t known = 0;  // r holds lags 0 to known
    std::array<float, kLagSlots> r{};
};

}  // namespace

PitchContour pitch_contour(std::span<const float> x) {
    PitchContour c;
    if (x.size() < kPitchWindow) return c;
    const std::size_t frames = (x.size() - kPitchWindow) / kPitchHop + 1;
    c.semitones.assign(frames, kUnvoiced);
    bool voiced = false;
    float lo = 0;
    float hi = 0;
    for (std::size_t j = 0; j < frames; ++j) {
        const float* f = x.data() + j * kPitchHop;
        float energy = 0;
        for (std::size_t i = 0; i < kPitchWindow; ++i) energy += f[i] * f[i];
        // Frames with an RMS below 0.01 are skipped and keep the kUnvoiced they were assigned at
        // the start.
        if (energy / static_cast<float>(kPitchWindow) < 0.0001f) continue;
        FrameDifference r(f);
        // Searching upwards from the shortest lag takes the first dip rather than the deepest,
        // since multiples of the period dip as well and would give a pitch an octave or more too
        // low. The walk then goes down to the bottom of that dip.
        std::size_t tau = kPitchMinLag;
        while (tau <= kPitchMaxLag && !(r.at(tau) < 0.15f)) ++tau;
        if (tau > kPitchMaxLag) continue;
        while (tau < kPitchMaxLag && r.at(tau + 1) < r.at(tau)) ++tau;
        float lag = static_cast<float>(tau);
        if (tau < kPitchMaxLag) {
            const float a = r.at(tau - 1);
            const float b = r.at(tau);
            const float cc = r.at(tau + 1);
            const float den = a - 2.0f * b + cc;
            // The vertex of the parabola through three neighbours refines the whole-number lag.
            // With 0.2, 0.1 and 0.14 around lag 40, the shift is 0.5 * 0.06 / 0.14 = 0.21, so the
            // pitch is about 198.9 Hz instead of 200. A nearly straight line has no usable vertex
            // and keeps the whole lag.
            if (std::fabs(den) > 1e-9f) lag = static_cast<float>(tau) + 0.5f * (a - cc) / den;
        }
        const float semi = 12.0f * std::log2(8000.0f / lag / 440.0f);
        c.semitones[j] = semi;
        // The first voiced frame seeds both extremes; without one, the contour keeps its default
        // range.
        if (!voiced) {
            lo = hi = semi;
            voiced = true;
        } else {
            lo = std::min(lo, semi);
            hi = std::max(hi, semi);
        }
    }
    if (voiced) {
        c.min_semi = lo;
        c.max_semi = hi;
    }
    return c;
}

std::vector<float> resample_contour(std::span<const float> v, std::size_t n) {
    std::vector<float> out(n, 0.0f);
    const std::size_t len = v.size();
    if (len == 0) return out;
    for (std::size_t i = 0; i < n; ++i) {
        // Both end points are kept: 4 values stretched to 7 put point 3 at position 1.5, halfway
        // between values 1 and 2, and point 6 on the last value. A single point takes the first
        // value, avoiding a division by n - 1 = 0.
        const float pos =
            n > 1 ? static_cast<float>(i) * static_cast<float>(len - 1) / static_cast<float>(n - 1)
                  : 0.0f;
        const std::size_t k = static_cast<std::size_t>(std::floor(pos));
        out[i] =
            k + 1 < len ? v[k] + (pos - static_cast<float>(k)) * (v[k + 1] - v[k]) : v[len - 1];
    }
    return out;
}

float pitch_similarity(const PitchContour& a, const PitchContour& b) {
    constexpr std::size_t kPoints = 100;
    constexpr std::size_t kBand = 12;
    // Dropping unvoiced frames joins the voiced stretches together, so pauses do not affect the
    // score.
    auto voiced = [](const PitchContour& c) {
        std::vector<float> out;
        for (float v : c.semitones) {
            if (v != kUnvoiced) out.push_back(v);
        }
        return out;
    };
    const auto va = voiced(a);
    const auto vb = voiced(b);
    if (va.size() < 4 || vb.size() < 4) return 0.0f;
    auto p = resample_contour(va, kPoints);
    auto q = resample_contour(vb, kPoints);
    // Removing the mean and dividing by the deviation leaves only the shape: a high and a low
    // voice with the same melody match. A flat contour has no shape and would divide by almost
    // zero, so it is rejected.
    auto normalise = [](std::vector<float>& x) {
        float mean = 0;
        for (float v : x) mean += v;
        mean /= static_cast<float>(x.size());
        float var = 0;
        for (float v : x) var += (v - mean) * (v - mean);
        const float sd = std::sqrt(var / static_cast<float>(x.size()));
        if (sd < 0.0001f) return false;
        for (float& v : x) v = (v - mean) / sd;
        return true;
    };
    if (!normalise(p) || !normalise(q)) return 0.0f;

    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each cell will hold the cheapest cost of aligning the points up to i and j. Cells outside
    // the band stay infinite, so no path can go through them and points more than 12 positions
    // apart are never paired.
    std::vector<float> d(kPoints * kPoints, kInf);
    auto at = [&](std::size_t i, std::size_t j) -> float& { return d[i * kPoints + j]; };
    at(0, 0) = (p[0] - q[0]) * (p[0] - q[0]);
    for (std::size_t i = 0; i < kPoints; ++i) {
        const std::size_t j0 = i > kBand ? i - kBand : 0;
        const std::size_t j1 = std::min(kPoints - 1, i + kBand);
        for (std::size_t j = j0; j <= j1; ++j) {
            if (i == 0 && j == 0) continue;
            float best = kInf;
            if (i > 0) best = std::min(best, at(i - 1, j));
            if (j > 0) best = std::min(best, at(i, j - 1));
            if (i > 0 && j > 0) best = std::min(best, at(i - 1, j - 1));
            if (std::isfinite(best)) at(i, j) = (p[i] - q[j]) * (p[i] - q[j]) + best;
        }
    }
    if (!std::isfinite(at(kPoints - 1, kPoints - 1))) return 0.0f;

    std::vector<std::pair<float, float>> path;
    std::size_t i = kPoints - 1;
    std::size_t j = kPoints - 1;
    for (;;) {
        path.emplace_back(p[i], q[j]);
        if (i == 0 && j == 0) break;
        // Walks back from the last pair to the first through the cheapest predecessor, with ties
        // going to the diagonal for the shortest path. Missing neighbours count as infinite, and
        // the j == 0 test forces a step up at the left edge, so neither index drops below zero.
        const float diag = i > 0 && j > 0 ? at(i - 1, j - 1) : kInf;
        const float up = i > 0 ? at(i - 1, j) : kInf;
        const float left = j > 0 ? at(i, j - 1) : kInf;
        if (i > 0 && j > 0 && diag <= up && diag <= left) {
            --i;
            --j;
        } else if (i > 0 && (up <= left || j == 0)) {
            --i;
        } else {
            --j;
        }
    }
    float mx = 0;
    float my = 0;
    for (const auto& [x, y] : path) {
        mx += x;
        my += y;
    }
    mx /= static_cast<float>(path.size());
    my /= static_cast<float>(path.size());
    float sxy = 0;
    float sxx = 0;
    float syy = 0;
    for (const auto& [x, y] : path) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
        syy += (y - my) * (y - my);
    }
    // The correlation divides by both spreads, so an aligned side without variation scores 0
    // instead of dividing by zero.
    if (sxx < 0.000001f || syy < 0.000001f) return 0.0f;
    const float r = sxy / (std::sqrt(sxx) * std::sqrt(syy));
    // Opposite movement gives a negative correlation and counts as 0; a correlation of 0.876
    // becomes 88.
    return std::round(100.0f * std::min(std::max(r, 0.0f), 1.0f));
}

Spectrogram mel_spectrogram(std::span<const float> x) {
    constexpr std::size_t kWindow = 400;
    constexpr std::size_t kHop = 160;
    Spectrogram s;
    if (x.size() < kWindow) return s;
    // Only complete windows count: one second, 16,000 samples, gives 15,600 / 160 + 1 = 98 frames.
    const std::size_t frames = (x.size() - kWindow) / kHop + 1;

    std::array<float, kWindow> window{};
    for (std::size_t k = 0; k < kWindow; ++k) {
        window[k] = 0.5f - 0.5f * std::cos(2.0f * static_cast<float>(M_PI) * static_cast<float>(k) /
                                           static_cast<float>(kWindow - 1));
    }
    const std::vector<MelBand> bands = mel_filters();
    Fft512 fft;
    float* in = fft.input();
    // Cleared once for the whole call: each frame overwrites the first 400 inputs, and the
    // out-of-place real transform leaves its input intact, so the 112 padding zeros stay in place.
    std::fill(in, in + Fft512::kSize, 0.0f);

    std::vector<float> levels(frames * kMelBands);
    float top = -80.0f;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    std::array<float, Fft512::kSize / 2> power{};
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = x.data() + f * kHop;
        for (std::size_t k = 0; k < kWindow; ++k) in[k] = frame[k] * window[k];
        fft.run();
        for (std::size_t k = 0; k < power.size(); ++k) power[k] = fft.power(k);
        float* row = levels.data() + f * kMelBands;
        for (std::size_t b = 0; b < kMelBands; ++b) {
            float e = 0;
            const MelBand& band = bands[b];
            for (std::size_t w = 0; w < band.weights.size(); ++w) {
                e += band.weights[w] * power[band.first + w];
            }
            // Tiny energies are caught before the logarithm, which would be minus infinity for an
            // empty band.
            const float level = e <= 1e-12f ? -80.0f : std::max(10.0f * std::log10(e), -80.0f);
            row[b] = level;
            top = std::max(top, level);
            lo = std::min(lo, level);
            hi = std::max(hi, level);
        }
    }

    // The reference level that maps to full brightness. If all levels are practically equal the
    // histogram width would be near zero, so the highest level is used directly.
    float ref = hi;
    if (hi - lo >= 0.000001f) {
        constexpr std::size_t kBins = 4096;
        const float width = (hi - lo) / static_cast<float>(kBins);
        std::vector<std::uint64_t> histogram(kBins, 0);
        for (float level : levels) {
            // The highest level lands on position 4096, one past the end, and is put in the last
            // bin.
            const float pos = std::floor((level - lo) / width);
            const std::size_t bin = pos >= static_cast<float>(kBins - 1)
                                        ? kBins - 1
                                        : static_cast<std::size_t>(std::max(pos, 0.0f));
            ++histogram[bin];
        }
        // The rank of the 99th percentile, with 0.99 as the single-precision constant.
        const double rank =
            std::round(static_cast<double>(levels.size() - 1) * static_cast<double>(0.99f));
        // Counting bins finds the percentile without sorting the levels. For 98 frames there are
        // 12,544 levels and the rank is 12,418, so the first bin where more than 12,418 have been
        // seen is chosen and its centre taken.
        std::uint64_t seen = 0;
        std::size_t bin = kBins - 1;
        for (std::size_t j = 0; j < kBins; ++j) {
            seen += histogram[j];
            if (static_cast<double>(seen) > rank) {
                bin = j;
                break;
            }
        }
        ref = lo + width * (static_cast<float>(bin) + 0.5f);
    }
    // In mostly silent audio the percentile sits at the floor, so the loudest level becomes the
    // reference and brief sounds stay visible. If everything is silent, the minimum span avoids a
    // division by zero and all cells are 0.
    if (ref <= -79.0f) ref = top;
    const float h = std::max(ref + 80.0f, 0.001f);

    s.cells.resize(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // With a reference of -20 dB the span is 60, so a level of -50 dB becomes 0.5 and then
        // 127. Levels above the reference are capped at 255.
        const float unit = std::min(std::max((levels[i] + 80.0f) / h, 0.0f), 1.0f);
        s.cells[i] =
            static_cast<std::uint8_t>(std::floor(std::min(std::max(unit * 255.0f, 0.0f), 255.0f)));
    }
    s.frame_ms = 10.0f;
    s.mel_bands = kMelBands;
    s.frame_count = static_cast<std::uint32_t>(frames);
    s.max_hz = kMelMaxHz;
    return s;
}

}  // namespace vellumora::media
