/*
 * Produces WAV clips for cards, either with the local Kokoro model or through Cartesia, and keeps
 * them in a cache folder. Both paths derive a file name from the text and voice settings, return
 * an existing non-empty clip unless told to remake it, and otherwise synthesize, write the WAV and
 * delete the card's older clips. Pruning comes after a successful write, so a failed synthesis
 * leaves the earlier clips in place. The saved voice settings are also written here, with speed
 * and volume held to fixed ranges.
 */
#include "tts/card_speech.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "tts/cartesia.hpp"
#include "tts/kokoro.hpp"
#include "tts/tts_preprocess.hpp"

namespace vellumora::tts {

namespace fs = std::filesystem;

namespace {

// Keeps the first 8 digest bytes as 16 lowercase hex digits, a byte 0xA7 giving "a7". The pruning
// below relies on this length to recognize clip names.
std::string sha256_prefix_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Appends the lowest `bytes` bytes, least significant first, as WAV requires: 44100 (0xAC44) in 4
// bytes becomes 44 AC 00 00.
void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

Result<void> card_tts_set_spec(const std::string& engine, std::uint32_t voice_index, float speed,
                               std::optional<float> volume,
                               const std::optional<std::string>& cartesia_voice_id) {
    // std::clamp would hand NaN straight through, and JSON has no number for it, so NaN becomes
    // the lower limit. A speed of 5 is stored as 2, a NaN speed as 0.5.
    auto clamp = [](float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
    OrderedJson j = OrderedJson::object();
    j["engine"] = engine;
    j["voice_index"] = voice_index;
    j["speed"] = f32_for_json(clamp(speed, 0.5f, 2.0f));
    // A missing volume is stored as 1, not left out; only the voice id below can be null.
    j["volume"] = f32_for_json(clamp(volume.value_or(1.0f), 0.1f, 3.0f));
    j["cartesia_voice_id"] = cartesia_voice_id ? OrderedJson(*cartesia_voice_id) : OrderedJson(nullptr);
    auto written = write_file_atomically(vocabulary::card_tts_spec_path(), j.dump(), Durability::Plain);
    if (!written) return fail("Card TTS save: " + written.error().text());
    return {};
}

fs::path tts_cache_dir() { return fs::path(home_dir()) / ".cache" / "vellumora" / "tts"; }

// Works out where a clip belongs and whether it must be made; it writes nothing. Volume is not
// part of the key, as the clips are written without it and gain is applied on playback.
CacheEntry speech_cache_entry(const fs::path& cache_dir, std::string_view prefix, std::string_view text,
                              const vocabulary::EffectiveTts& settings, std::string_view language) {
    char speed[64];
    // Two decimals decide which speeds share a clip: 1.004 and 1.0 both give "1.00", while 1.25
    // gets its own.
    std::snprintf(speed, sizeof speed, "%.2f", static_cast<double>(settings.speed));
    std::string material(text);
    // The zero byte keeps neighbouring fields apart, so that characters moving from one field to
    // the next cannot produce the same key. The hash takes the length from the string, so these
    // bytes are included.
    material += '\0';
    material += settings.engine;
    material += '\0';
    material += std::to_string(settings.voice_index);
    material += '\0';
    material += speed;
    material += '\0';
    material += cartesia_voice_id(settings.cartesia_voice_id);
    // English adds no field, so the local synthesizer, which passes "en", and an English cloud
    // clip build keys of the same form; the engine field tells them apart.
    if (language != "en") {
        material += '\0';
        material += language;
    }
    CacheEntry entry;
    entry.path = cache_dir / (std::string(prefix) + "-" + sha256_prefix_hex(material) + ".wav");
    std::error_code ec;
    const auto size = fs::file_size(entry.path, ec);
    // An empty file counts as missing, as does one whose size cannot be read.
    entry.needs_synthesis = ec || size == 0;
    return entry;
}

// Removes a card's other clips as far as it can: errors are swallowed, since a leftover file must
// not spoil a clip that is ready to play.
void prune_speech_cache(const fs::path& cache_dir, std::string_view prefix, const fs::path& keep) {
    std::error_code ec;
    fs::directory_iterator it(cache_dir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        // The name is looked at first: a cache holds thousands of other cards' clips.
        const fs::path& path = it->path();
        // Held in a variable because the view below points into its text.
        const fs::path file = path.filename();
        const std::string_view name(file.native());
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        bool outdated = rest == ".wav";
        // 21 characters are the dash, 16 hex digits and ".wav". For prefix "card1", the file
        // "card12-….wav" leaves a rest starting with "2", so another card's clip is not touched.
        if (rest.size() == 21 && rest.front() == '-' && rest.ends_with(".wav"))
            outdated = std::all_of(rest.begin() + 1, rest.begin() + 17, is_hex);
        if (!outdated || !is_valid_utf8(name) || path == keep) continue;
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

// Builds the whole file in memory and publishes it under the final name only once it is completely
// written, so a failure on the way does not leave a partial clip that the cache would accept.
Result<void> write_wav_pcm16(std::span<const float> samples, std::uint32_t sample_rate, const fs::path& path) {
    auto pending = PendingFile::create(path);
    if (!pending) return fail("WAV create: " + pending.error().text());
    std::string bytes;
    const std::uint64_t data_size = static_cast<std::uint64_t>(samples.size()) * 2;
    // Sizes in a WAV header are 32-bit, and the RIFF size counts 36 header bytes besides the
    // samples. Three samples give 6 data bytes, a RIFF size of 42 and a file of 50 bytes.
    if (data_size > 0xFFFFFFFFull - 36) return fail(std::string("WAV write: too many samples"));
    bytes.reserve(44 + data_size);
    bytes += "RIFF";
    put_le(bytes, static_cast<std::uint32_t>(36 + data_size), 4);
    bytes += "WAVEfmt ";
    put_le(bytes, 16, 4);
    put_le(bytes, 1, 2);  // integer PCM
    put_le(bytes, 1, 2);  // mono
    put_le(bytes, sample_rate, 4);
    // Bytes per second: one channel of two bytes per sample, which is also the block size written
    // next.
    put_le(bytes, sample_rate * 2, 4);
    put_le(bytes, 2, 2);
    put_le(bytes, 16, 2);
    bytes += "data";
    put_le(bytes, static_cast<std::uint32_t>(data_size), 4);
    for (float x : samples) {
        // Samples beyond full scale are clipped instead of wrapping round, and NaN becomes
        // silence. The cast drops the fraction: 0.5 gives 16383.5, stored as 16383.
        const float v = std::isnan(x) ? 0.0f : std::clamp(x * 32767.0f, -32768.0f, 32767.0f);
        put_le(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
    }
    {
        // The inner scope closes the stream before the file is published; the flush brings
        // buffered write errors out while they can still be reported.
        std::ofstream out(pending->path(), std::ios::binary | std::ios::trunc);
        if (!out) return fail("WAV create: " + std::string(std::strerror(errno)));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) return fail("WAV write: " + std::string(std::strerror(errno)));
    }
    if (auto published = pending->publish(Durability::Plain); !published)
        return fail("WAV finalize: " + published.error().text());
    return {};
}

Result<fs::path> kokoro_cached_wav(const llm::ModelsFolder& models, const EspeakData& espeak,
                                   const std::string& text, const std::string& prefix,
                                   const vocabulary::EffectiveTts& settings, bool force) {
    if (settings.engine != "kokoro")
        return fail("card clips for the " + settings.engine + " engine are not written by the local synthesizer");
    const fs::path dir = tts_cache_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("TTS cache dir: " + ec.message());
    const auto entry = speech_cache_entry(dir, prefix, text, settings, "en");
    // Checked before the model and espeak-ng are looked for, so a cached clip can be returned on a
    // machine that has neither.
    if (!force && !entry.needs_synthesis) {
        prune_speech_cache(dir, prefix, entry.path);
        return entry.path;
    }
    const auto files = kokoro_model_paths(models);
    if (!files) return fail(std::string("Kokoro model not found"));
    if (!find_espeak_ng()) return fail(std::string("espeak-ng not found"));
    const auto pieces = split_speech_chunks(text);
    auto model = kokoro_load_model(files->model, files->voices, settings.voice_index, espeak);
    if (!model) return fail("Kokoro init: " + model.error().text());
    std::vector<float> samples;
    std::optional<std::string> last_error;
    for (const auto& piece : pieces) {
        auto made = kokoro_synthesize(*model, piece, settings.speed);
        // A failed piece does not end the run; the call fails only when no piece yields samples,
        // and then with the last error seen.
        if (!made) {
            std::cerr << "[kokoro] synthesis error: " << made.error().text() << '\n';
            last_error = made.error().text();
            continue;
        }
        samples.insert(samples.end(), made->begin(), made->end());
    }
    if (samples.empty()) return fail(last_error.value_or("Kokoro produced no audio"));
    TRY(write_wav_pcm16(samples, kKokoroSampleRate, entry.path));
    prune_speech_cache(dir, prefix, entry.path);
    return entry.path;
}

Result<fs::path> card_speech_file(const llm::ModelsFolder& models, const EspeakData& espeak,
                                  const std::string& text, const std::string& prefix) {
    const auto spec = vocabulary::read_card_tts_spec();
    // Both the model files and the espeak-ng program are needed for local speech. The engine
    // chosen from this must come out as "kokoro", or the call below returns its refusal.
    const bool usable = kokoro_model_paths(models).has_value() && find_espeak_ng().has_value();
    return kokoro_cached_wav(models, espeak, text, prefix,
                             vocabulary::parse_tts_engine(spec, usable, false), false);
}

// The voice id goes to the service, while the cache key takes its voice from the settings, so the
// caller must pass a matching pair.
Result<CardWav> cartesia_card_wav(const std::string& credential, const std::string& text,
                                  const std::string& prefix, const std::string& voice_id,
                                  const std::string& language, const vocabulary::EffectiveTts& settings,
                                  bool refresh) {
    const fs::path dir = tts_cache_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("TTS cache dir: " + ec.message());
    // Keyed by the text as given, not the prepared transcript, so a hit needs no text processing
    // and no request.
    const auto entry = speech_cache_entry(dir, prefix, text, settings, language);
    if (!entry.needs_synthesis && !refresh) {
        prune_speech_cache(dir, prefix, entry.path);
        return CardWav{entry.path, false, 0};
    }
    std::string prepared = preprocess_for_tts(text);
    // Each cleaning step may leave nothing, for instance; the text from the step before is then
    // spoken instead of an empty transcript.
    if (prepared.empty()) prepared = text;
    const auto client = cartesia_client_new(credential);
    auto cleaned = clean_text_for_speech(prepared);
    const std::string transcript = cleaned.text.empty() ? prepared : cleaned.text;
    auto samples = TRY(cartesia_tts_bytes(client, transcript, voice_id, language, cleaned.params));
    TRY(write_wav_pcm16(samples, kCartesiaSampleRate, entry.path));
    prune_speech_cache(dir, prefix, entry.path);
    // Counts what was sent, after cleaning, in code points and not bytes: "né" counts as 2
    // although it takes 3 bytes in UTF-8.
    return CardWav{entry.path, true, count_code_points(transcript)};
}

}  // namespace vellumora::tts
