#include "speech/whisper_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace vellumora::speech {
namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;

// The file read front to back, never past the bytes it has.
class Reader {
  public:
    Reader(std::ifstream& in, std::uint64_t size) : in(in), left(size) {}

    [[nodiscard]] std::uint64_t remaining() const { return left; }

    std::optional<std::int32_t> i32() {
        std::int32_t v = 0;
        if (!take(&v, sizeof v)) return std::nullopt;
        return v;
    }
    // Passes over `n` bytes, false when the file has fewer.
    bool skip(std::uint64_t n) {
        if (n > left) return false;
        in.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        if (!in) return false;
        left -= n;
        return true;
    }

  private:
    bool take(void* out, std::size_t n) {
        if (n > left) return false;
        in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (in.gcount() != static_cast<std::streamsize>(n)) return false;
        left -= n;
        return true;
    }
    std::ifstream& in;
    std::uint64_t left;
};

// The least number of bytes one value of a ggml tensor type takes: 4 for f32, 2 for f16, and a
// quarter byte for the quantized types (none packs a value into fewer bits).
double bytes_per_value(std::int32_t type) {
    if (type == 0) return 4.0;
    if (type == 1) return 2.0;
    return 0.25;
}

Result<void> damaged() { return fail(std::string(kDamagedWhisperModel)); }

}  // namespace

Result<void> check_whisper_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ec.message());
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno ? errno : ENOENT));
    Reader r(in, size);

    std::int32_t magic = 0;
    if (auto m = r.i32()) magic = *m;
    if (static_cast<std::uint32_t>(magic) != kGgmlMagic) return damaged();

    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx,
    // n_text_state, n_text_head, n_text_layer, n_mels, ftype.
    std::int64_t h[11] = {};
    for (auto& v : h) {
        const auto read = r.i32();
        if (!read || *read < 0) return damaged();
        v = *read;
    }
    const auto [n_vocab, audio_ctx, audio_state, audio_head, audio_layer, text_ctx, text_state,
                text_head, text_layer, n_mels, ftype] = h;
    (void)audio_head;
    (void)text_head;
    (void)n_mels;

    const auto mel = r.i32();
    const auto fft = r.i32();
    if (!mel || !fft || *mel < 0 || *fft < 0) return damaged();
    if (!r.skip(static_cast<std::uint64_t>(*mel) * static_cast<std::uint64_t>(*fft) * 4)) {
        return damaged();
    }

    const auto words = r.i32();
    if (!words || *words < 0 || static_cast<std::uint64_t>(*words) * 4 > r.remaining()) {
        return damaged();
    }
    for (std::int32_t i = 0; i < *words; ++i) {
        const auto length = r.i32();
        if (!length || *length < 0 || !r.skip(static_cast<std::uint64_t>(*length)))
            return damaged();
    }

    // The tensors the hyper-parameters call for, at the least they can take: the positional
    // embeddings are kept as 32-bit values, every weight as at least half a byte.
    const double weight_bytes = ftype % 1000 == 0 ? 4.0 : ftype % 1000 == 1 ? 2.0 : 0.5;
    const double least =
        4.0 * static_cast<double>(audio_ctx * audio_state + text_ctx * text_state) +
        weight_bytes * (static_cast<double>(n_vocab) * static_cast<double>(text_state) +
                        12.0 * static_cast<double>(audio_layer) * static_cast<double>(audio_state) *
                            static_cast<double>(audio_state) +
                        16.0 * static_cast<double>(text_layer) * static_cast<double>(text_state) *
                            static_cast<double>(text_state));
    if (least > static_cast<double>(r.remaining())) return damaged();

    // The first tensor record: its dimensions, name and data must lie within the file.
    if (r.remaining() > 0) {
        const auto dims = r.i32();
        const auto name_length = r.i32();
        const auto type = r.i32();
        if (!dims || !name_length || !type || *dims < 1 || *dims > 4 || *name_length < 0) {
            return damaged();
        }
        double values = 1;
        for (std::int32_t d = 0; d < *dims; ++d) {
            const auto extent = r.i32();
            if (!extent || *extent < 0) return damaged();
            values *= static_cast<double>(*extent);
        }
        if (!r.skip(static_cast<std::uint64_t>(*name_length))) return damaged();
        if (values * bytes_per_value(*type) > static_cast<double>(r.remaining())) return damaged();
    }
    return {};
}

}  // namespace vellumora::speech
