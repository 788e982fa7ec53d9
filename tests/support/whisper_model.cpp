/*
 * Writes a Whisper model file in ggml's format whose output is dictated by a table of token
 * scores. write_tiny_whisper_model sends header, mel filters, vocabulary and tensors through
 * Writer in that order, and a reader finds each part only by the sizes before it. Nearly all
 * weights are zero; the decoder's last norm and the token embedding turn the scores into logits,
 * the same at each step and for any audio.
 */
#include "support/whisper_model.hpp"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace vellumora::testing {
namespace {

constexpr std::int32_t kVocab = 51864;
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kState = 8;
// Must divide kState: 8 / 2 gives 4 values per head.
constexpr std::int32_t kHeads = 2;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMels = 80;

class Writer {
  public:
    explicit Writer(const std::filesystem::path& path) : out(path, std::ios::binary) {
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    void i32(std::int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
    void u32(std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
    void f16s(const std::vector<float>& v) {
        for (float f : v) {
            const std::uint16_t h = to_half(f);
            out.write(reinterpret_cast<const char*>(&h), 2);
        }
    }
    void f32s(const std::vector<float>& v) {
        out.write(reinterpret_cast<const char*>(v.data()),
                  static_cast<std::streamsize>(v.size() * sizeof(float)));
    }
    void bytes(const std::string& s) { out.write(s.data(), static_cast<std::streamsize>(s.size())); }

    // One tensor: its dimensions in ggml order (fastest first), 32-bit floats or, with `half`,
    // 16-bit ones (the matrices and the convolutions of a half-precision model).
    void tensor(const std::string& name, std::vector<std::int32_t> dims, std::vector<float> data,
                bool half = false) {
        std::size_t n = 1;
        for (auto d : dims) n *= static_cast<std::size_t>(d);
        // No data means a tensor of zeros; otherwise the count must equal the product of dims, so
        // {3, 80, 8} needs 1920 values.
        if (data.empty()) data.assign(n, 0.0f);
        if (data.size() != n) throw std::logic_error("tensor " + name + " has the wrong size");
        i32(static_cast<std::int32_t>(dims.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(half ? 1 : 0);
        for (auto d : dims) i32(d);
        bytes(name);
        if (half) {
            f16s(data);
        } else {
            f32s(data);
        }
    }

  private:
    // Exact for the small whole and half values the tests use; others are rounded toward zero.
    static std::uint16_t to_half(float f) {
        if (f == 0.0f) return 0;
        const std::uint16_t sign = f < 0 ? 0x8000 : 0;
        float a = std::fabs(f);
        int e = 0;
        const float m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
        // Shifts frexp's range to [1, 2) and adds the half format's bias of 15. For 1.5, m is 0.75
        // and e is 1, so the exponent is 15, the mantissa 512 and the result 0x3e00.
        const int exponent = e - 1 + 15;
        if (exponent <= 0) return sign;
        // Too large for a half: held at 65504, the largest finite value, instead of becoming
        // infinity.
        if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7bff);
        const auto mantissa = static_cast<std::uint16_t>((m * 2.0f - 1.0f) * 1024.0f);
        return static_cast<std::uint16_t>(sign | (exponent << 10) | mantissa);
    }
    std::ofstream out;
};

std::vector<float> filled(std::size_t n, float v) { return std::vector<float>(n, v); }

void block(Writer& w, const std::string& p, bool cross) {
    const std::int32_t s = kState;
    // The output weights and biases are zero, so attention adds nothing to the residual stream;
    // the mlp below does the same, and the block passes its input on.
    auto attention = [&](const std::string& a) {
        w.tensor(a + "_ln.weight", {s}, filled(s, 1.0f));
        w.tensor(a + "_ln.bias", {s}, {});
        w.tensor(a + ".query.weight", {s, s}, {}, true);
        w.tensor(a + ".query.bias", {s}, {});
        w.tensor(a + ".key.weight", {s, s}, {}, true);
        w.tensor(a + ".value.weight", {s, s}, {}, true);
        w.tensor(a + ".value.bias", {s}, {});
        w.tensor(a + ".out.weight", {s, s}, {}, true);
        w.tensor(a + ".out.bias", {s}, {});
    };
    attention(p + "attn");
    if (cross) attention(p + "cross_attn");
    w.tensor(p + "mlp_ln.weight", {s}, filled(s, 1.0f));
    w.tensor(p + "mlp_ln.bias", {s}, {});
    w.tensor(p + "mlp.0.weight", {s, 4 * s}, {}, true);
    w.tensor(p + "mlp.0.bias", {4 * s}, {});
    w.tensor(p + "mlp.2.weight", {4 * s, s}, {}, true);
    w.tensor(p + "mlp.2.bias", {s}, {});
}

}  // namespace

std::int32_t tiny_timestamp(double seconds) {
    // Timestamp tokens step by 0.02 s, so 2.0 s is 100 past kTinyTimestampBegin. Rounding keeps a
    // quotient just under a whole number from losing a step.
    return kTinyTimestampBegin + static_cast<std::int32_t>(std::lround(seconds / 0.02));
}

TinyWhisperModel tiny_hello_model() {
    TinyWhisperModel m;
    m.words[100] = " hello";
    m.words[220] = " ";
    // The end token and the 2.0 s timestamp tie at 8, above the word's 2 and the zero timestamp's
    // 1.
    m.scores[100] = 2;
    m.scores[kTinyEot] = 8;
    m.scores[tiny_timestamp(0)] = 1;
    m.scores[tiny_timestamp(2.0)] = 8;
    return m;
}

void write_tiny_whisper_model(const std::filesystem::path& path, const TinyWhisperModel& model) {
    Writer w(path);
    w.u32(0x67676d6c);  // "ggml"
    // Read by position: vocabulary size, audio sizes, then text sizes. The 1 after each kHeads is
    // a layer count and matches the single blocks.0 written below; the last 1 marks 16-bit
    // weights.
    for (std::int32_t v : {kVocab, kAudioCtx, kState, kHeads, 1, kTextCtx, kState, kHeads, 1,
                           kMels, 1}) {
        w.i32(v);
    }
    // Mel filters: 80 x 201 (the FFT bins of a 400-sample frame), all zero.
    w.i32(kMels);
    w.i32(201);
    w.f32s(std::vector<float>(static_cast<std::size_t>(kMels) * 201, 0.0f));
    w.i32(model.text_words);
    // An id is known only by its place, so ids without a word need a filler, such as x101 for 101.
    // Words at ids from text_words up are not written.
    for (std::int32_t i = 0; i < model.text_words; ++i) {
        auto it = model.words.find(i);
        const std::string word = it != model.words.end() ? it->second : "x" + std::to_string(i);
        w.u32(static_cast<std::uint32_t>(word.size()));
        w.bytes(word);
    }

    const std::int32_t s = kState;
    w.tensor("encoder.positional_embedding", {s, kAudioCtx}, {});
    w.tensor("encoder.conv1.weight", {3, kMels, s}, {}, true);
    w.tensor("encoder.conv1.bias", {1, s}, {});
    w.tensor("encoder.conv2.weight", {3, s, s}, {}, true);
    w.tensor("encoder.conv2.bias", {1, s}, {});
    w.tensor("encoder.ln_post.weight", {s}, filled(s, 1.0f));
    w.tensor("encoder.ln_post.bias", {s}, {});
    block(w, "encoder.blocks.0.", false);

    w.tensor("decoder.positional_embedding", {s, kTextCtx}, {});
    // Row j of the embedding is token j; its first component is the token's score, because the
    // decoder's output is always the unit vector of the first component.
    std::vector<float> embedding(static_cast<std::size_t>(s) * kVocab, 0.0f);
    for (std::int32_t j = 0; j < kVocab; ++j) {
        auto it = model.scores.find(j);
        // Index j * 8 is the row's first component, so token 100 has its score at 800.
        embedding[static_cast<std::size_t>(j) * s] =
            it != model.scores.end() ? it->second : model.other_score;
    }
    w.tensor("decoder.token_embedding.weight", {s, kVocab}, std::move(embedding), true);
    // Zero weights discard whatever the layers computed and leave just the bias, 1 followed by
    // seven zeros.
    w.tensor("decoder.ln.weight", {s}, {});
    std::vector<float> bias(s, 0.0f);
    bias[0] = 1.0f;
    w.tensor("decoder.ln.bias", {s}, std::move(bias));
    block(w, "decoder.blocks.0.", true);
}

}  // namespace vellumora::testing
