/*
 * Turns a WAV file into mono floats and floats into log-mel features. read_wav_mono loads the
 * whole file, walks its chunks to find the format and the sample data, and decodes each sample
 * through sample_at. fbank_features cuts samples into overlapping frames and passes each through a
 * window, an FFT and the mel filters. The filters, the window and the FFT plan are built once on
 * first use and then shared read-only by later calls.
 */
#include "speech/audio_features.hpp"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace vellumora::speech {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// A wrapper tag: the real sample format stands further on in the fmt chunk, and read_wav_mono
// replaces this tag with it.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Little-endian read, so bytes 34 12 give 0x1234. The casts to unsigned char matter where char is
// signed: a byte of 0x80 or more would otherwise sign-extend and set the high bits. There is no
// bounds check here; the caller must know that at + 1 is inside the buffer.
std::uint16_t u16_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32_at(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(b, at)) |
           (static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16);
}

// What decoding needs from the fmt chunk. For an extensible file, tag already holds the
// sub-format's tag, so sample_at sees only plain PCM or float.
struct WavFormat {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits = 0;
};

// One sample of the data chunk as a float, by its format.
float sample_at(const std::string& b, std::size_t at, const WavFormat& f) {
    // The caller must have passed the format through format_supported, because the widths not
    // named below fall into the 32-bit branches. Float samples are returned as stored, neither
    // scaled nor clamped.
    if (f.tag == kFormatFloat) {
        if (f.bits == 64) {
            double d = 0;
            std::uint64_t v = static_cast<std::uint64_t>(u32_at(b, at)) |
                              (static_cast<std::uint64_t>(u32_at(b, at + 4)) << 32);
            // Copying the bytes reinterprets the bit pattern as a floating-point value without
            // breaking the aliasing rules that a pointer cast would.
            std::memcpy(&d, &v, sizeof d);
            return static_cast<float>(d);
        }
        float v = 0;
        const std::uint32_t bits = u32_at(b, at);
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    switch (f.bits) {
        case 8:  // unsigned, centred on 128
            return static_cast<float>(static_cast<int>(static_cast<unsigned char>(b[at])) - 128) /
                   128.0f;
        case 16:
            // Going through int16_t restores the sign: 0x4000 is 16384 and gives 0.5, 0x8000 is
            // -32768 and gives -1.0.
            return static_cast<float>(static_cast<std::int16_t>(u16_at(b, at))) / 32768.0f;
        case 24: {
            std::uint32_t v =
                static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
                (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16);
            // Bytes 00 00 80 make 0x800000; filling the top byte gives 0xFF800000, which is
            // -8388608 and so -1.0. Without this step the negative half would read as values from
            // 1.0 to 2.0.
            if (v & 0x800000u) v |= 0xFF000000u;  // sign-extend
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(v)) /
                                      8388608.0);
        }
        default:  // 32
            return static_cast<float>(
                static_cast<double>(static_cast<std::int32_t>(u32_at(b, at))) / 2147483648.0);
    }
}

// Takes the tag after an extensible one was unwrapped. Passing here also guarantees a width of 1
// to 8 bytes, which keeps the frame size in read_wav_mono above 0.
bool format_supported(const WavFormat& f) {
    if (f.tag == kFormatPcm) return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    if (f.tag == kFormatFloat) return f.bits == 32 || f.bits == 64;
    return false;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(fmt::format("cannot read {}: {}", path.string(), ec.message()));
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxWavBytes) {
        return fail(fmt::format("{} is larger than {} MiB", path.string(), kMaxWavBytes >> 20));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken yields fewer bytes; cutting to the count really
    // read keeps the zero padding from being decoded as audio.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

constexpr std::size_t kFrameLength = 400;
constexpr std::size_t kHop = 160;
constexpr std::size_t kFftSize = 512;
// A real input of 512 points has 512 / 2 + 1 = 257 distinct bins, 0 to 256; the others only mirror
// them.
constexpr std::size_t kBins = kFftSize / 2 + 1;
constexpr double kMelTop = 2840.0232;  // mel(8000 Hz)

// One triangular filter over the power bins [first, first + weights.size()).
struct MelFilter {
    std::size_t first = 0;
    std::vector<double> weights;
};

// Places 82 edge points evenly on the mel scale and uses three neighbours as the left foot, peak
// and right foot of each triangle, so adjacent filters overlap by half their edges. Filter 0 has
// its edges near bins 0, 0.71 and 1.44: bin 0 gets weight 0 and bin 1 gets (1.44 - 1) / (1.44 -
// 0.71), about 0.60.
std::vector<MelFilter> mel_filters() {
    std::array<double, kMelBands + 2> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        const double mel = kMelTop * static_cast<double>(i) / static_cast<double>(b.size() - 1);
        const double hz = 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
        // Edges stay fractional instead of being rounded to bins, which keeps the narrow low
        // filters distinct. The last edge, 8000 Hz, falls at 256.5, just past the last bin.
        b[i] = hz * 513.0 / 16000.0;
    }
    std::vector<MelFilter> filters(kMelBands);
    for (std::size_t m = 0; m < kMelBands; ++m) {
        const double l = b[m];
        const double c = b[m + 1];
        const double r = b[m + 2];
        auto& f = filters[m];
        bool started = false;
        for (std::size_t j = 0; j < kBins; ++j) {
            const double x = static_cast<double>(j);
            double w = 0;
            if (x >= l && x <= c) {
                w = c > l ? (x - l) / (c - l) : 0.0;
            } else if (x > c && x <= r) {
                w = (r - x) / (r - c);
            } else if (started) {
                // The bins under a triangle are contiguous, so the first one outside it after the
                // start ends the filter.
                break;
            } else {
                continue;
            }
            if (!started) {
                f.first = j;
                started = true;
            }
            f.weights.push_back(w);
        }
    }
    return filters;
}

// Dividing by 399 makes the window symmetric, with 0 at both ends and close to 1 in the middle.
// The base of the power is never negative because a cosine is at most 1.
std::array<double, kFrameLength> povey_window() {
    std::array<double, kFrameLength> w{};
    for (std::size_t k = 0; k < kFrameLength; ++k) {
        w[k] = std::pow(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                             static_cast<double>(kFrameLength - 1)),
                        0.85);
    }
    return w;
}

// The one 512-point real-input plan, made on first use (FFTW's planner is not safe to call from
// two threads at once; running a plan on new arrays is). Buffers of every call come from
// fftw_malloc, so they have the alignment the plan was made for.
fftw_plan fft_plan() {
    // A function-local static is initialised once even when several threads arrive together. The
    // planning buffers can be freed at once because each run hands its own arrays to the plan.
    static const fftw_plan plan = [] {
        double* in = fftw_alloc_real(kFftSize);
        fftw_complex* out = fftw_alloc_complex(kBins);
        fftw_plan p = fftw_plan_dft_r2c_1d(static_cast<int>(kFftSize), in, out, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
        return p;
    }();
    return plan;
}

}  // namespace

Result<WavAudio> read_wav_mono(const std::filesystem::path& path) {
    const std::string b = TRY(read_whole_file(path));
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        return fail("not a WAV file (no RIFF/WAVE header)");
    }
    std::optional<WavFormat> format;
    std::optional<std::pair<std::size_t, std::size_t>> data;  // offset, length
    std::size_t at = 12;
    // Chunks may come in any order, as decoding waits until the walk is over. Of several fmt
    // chunks the last counts, of several data chunks the first.
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const std::size_t size = u32_at(b, at + 4);
        const std::size_t body = at + 8;
        // The claimed size is cut to what the file holds; the fmt checks below use this figure, so
        // a truncated chunk is refused before its fields are read.
        const std::size_t available = std::min(size, b.size() - body);
        if (id == "fmt ") {
            if (available < 16) return fail("the WAV fmt chunk is too short");
            WavFormat f;
            f.tag = u16_at(b, body);
            f.channels = u16_at(b, body + 2);
            f.sample_rate = u32_at(b, body + 4);
            f.bits = u16_at(b, body + 14);
            if (f.tag == kFormatExtensible) {
                if (available < 40) return fail("the WAV fmt chunk is too short");
                f.tag = u16_at(b, body + 24);  // the first two bytes of the sub-format
            }
            format = f;
        } else if (id == "data" && !data) {
            data = std::pair{body, available};
        }
        // A chunk that claims more than the rest of the file has no successor to look for.
        if (size > b.size() - body) break;
        // Chunks are padded to an even length: a 5-byte body at 20 ends at 25 and the next header
        // starts at 26.
        at = body + size + (size & 1);
    }
    if (!format) return fail("the WAV file has no fmt chunk");
    if (!data) return fail("the WAV file has no data chunk");
    const WavFormat& f = *format;
    if (!format_supported(f)) {
        return fail(fmt::format("unsupported WAV sample format {} with {} bits", f.tag, f.bits));
    }
    if (f.channels == 0) return fail("the WAV file has 0 channels");
    if (f.sample_rate == 0) return fail("the WAV file has a sample rate of 0");

    const std::size_t width = f.bits / 8;
    const std::size_t frame_bytes = width * f.channels;
    // Whole-number division drops an incomplete last frame: 10 bytes of 16-bit stereo are 2 frames
    // of 4 bytes, and 2 bytes are ignored. The checks above rule out a divisor of 0.
    const std::size_t frames = data->second / frame_bytes;
    WavAudio audio;
    audio.sample_rate = f.sample_rate;
    audio.channels = f.channels;
    audio.bits = f.bits;
    audio.floating = f.tag == kFormatFloat;
    audio.samples.resize(frames);
    std::size_t pos = data->first;
    for (std::size_t i = 0; i < frames; ++i) {
        if (f.channels == 1) {
            audio.samples[i] = sample_at(b, pos, f);
        } else {
            // Summing in double and dividing once keeps full-scale channels from losing precision
            // before the final rounding to float.
            double sum = 0;
            for (std::size_t c = 0; c < f.channels; ++c) sum += sample_at(b, pos + c * width, f);
            audio.samples[i] = static_cast<float>(sum / f.channels);
        }
        pos += frame_bytes;
    }
    return audio;
}

std::vector<float> resample_linear(std::span<const float> x, std::uint32_t from_rate,
                                   std::uint32_t to_rate) {
    if (x.empty() || from_rate == 0 || to_rate == 0) return {};
    // Target over source, the inverse of the ratio that the overload in capture_audio.cpp takes.
    const double ratio = static_cast<double>(to_rate) / static_cast<double>(from_rate);
    const auto length =
        static_cast<std::size_t>(std::llround(static_cast<double>(x.size()) * ratio));
    std::vector<float> out(length);
    const std::size_t last = x.size() - 1;
    for (std::size_t i = 0; i < length; ++i) {
        const double p = static_cast<double>(i) / ratio;
        // Positions past the last sample repeat it. Going from 8 to 16 kHz, 3 samples become 6,
        // and output 5 sits at 2.5: both neighbours are then sample 2, so the fraction has no
        // effect.
        const auto a = std::min(static_cast<std::size_t>(p), last);
        const std::size_t b = std::min(a + 1, last);
        const double frac = p - static_cast<double>(a);
        out[i] = static_cast<float>(frac * x[b] + (1.0 - frac) * x[a]);
    }
    return out;
}

FeatureMatrix fbank_features(std::span<const float> x) {
    static const std::vector<MelFilter> filters = mel_filters();
    static const std::array<double, kFrameLength> window = povey_window();

    const std::size_t n = x.size();
    // 16000 samples give 15600 / 160 = 97, plus 1 = 98 frames; the last ends at sample 15920 and
    // the final 80 are not used. The test for short input also prevents the unsigned subtraction
    // from wrapping.
    const std::size_t frames = n < kFrameLength ? 1 : (n - kFrameLength) / kHop + 1;
    FeatureMatrix out;
    out.frames = frames;
    out.values.assign(kMelBands * frames, 0.0f);

    double* in = fftw_alloc_real(kFftSize);
    fftw_complex* spectrum = fftw_alloc_complex(kBins);
    std::vector<double> logs(kMelBands * frames);
    std::array<double, kBins> power{};
    for (std::size_t t = 0; t < frames; ++t) {
        const std::size_t start = t * kHop;
        for (std::size_t k = 0; k < kFftSize; ++k) {
            double v = 0;
            const std::size_t i = start + k;
            // The rest of the 512 inputs is zero: the 112 points after the frame, and positions
            // past the end of a short signal. With no samples at all x is never read, and each
            // band comes out as ln(1e-10), about -23.03.
            if (k < kFrameLength && i < n) {
                // Pre-emphasis looks back into the samples before the frame, not to the frame's
                // own start; only the first sample of the signal has no predecessor and uses
                // itself.
                const double prev = i == 0 ? x[0] : x[i - 1];
                v = (static_cast<double>(x[i]) - 0.97 * prev) * window[k];
            }
            in[k] = v;
        }
        fftw_execute_dft_r2c(fft_plan(), in, spectrum);
        for (std::size_t j = 0; j < kBins; ++j) {
            power[j] = spectrum[j][0] * spectrum[j][0] + spectrum[j][1] * spectrum[j][1];
        }
        for (std::size_t m = 0; m < kMelBands; ++m) {
            const auto& f = filters[m];
            double energy = 0;
            for (std::size_t w = 0; w < f.weights.size(); ++w)
                energy += f.weights[w] * power[f.first + w];
            // The floor keeps silence from producing minus infinity, which would spoil the mean of
            // the whole band.
            logs[m * frames + t] = std::log(std::max(energy, 1e-10));
        }
    }
    fftw_free(in);
    fftw_free(spectrum);

    for (std::size_t m = 0; m < kMelBands; ++m) {
        double mean = 0;
        // A single frame minus its own mean would be all zeros, so the mean stays 0 there.
        if (frames > 1) {
            for (std::size_t t = 0; t < frames; ++t) mean += logs[m * frames + t];
            mean /= static_cast<double>(frames);
        }
        for (std::size_t t = 0; t < frames; ++t) {
            out.values[m * frames + t] = static_cast<float>(logs[m * frames + t] - mean);
        }
    }
    return out;
}

}  // namespace vellumora::speech
