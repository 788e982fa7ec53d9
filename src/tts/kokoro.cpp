/*
 * Speaks text with a local neural model, or with espeak-ng's own voices when no model file is
 * found. For the neural voice, the text is cut into pieces, espeak-ng turns each piece into
 * phonemes, and their token ids go into the ONNX session together with a style row and the speed.
 * A worker thread makes the samples while the calling thread plays them, the two joined by a
 * one-place channel. Stopping works through a shared atomic flag that both sides poll. The
 * speaking functions return only after playback has ended, and the worker is joined before that.
 */
#include "tts/kokoro.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/logging.hpp"
#include "core/process.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "llm/config.hpp"
#include "tts/tts_preprocess.hpp"
#include "tts/voice_speaker.hpp"

namespace vellumora::tts {

namespace fs = std::filesystem;

namespace {

// Each pair is a token id and its Unicode code point. The ids have gaps (6 is followed by 9), so
// an id is not a position in the table. Id 0 is also what kokoro_phoneme_ids puts at both ends,
// and id 16 is the blank.
constexpr std::array<std::pair<int, char32_t>, 115> kPhonemeIds{{
    {0, 0x24},     {1, 0x3B},     {2, 0x3A},     {3, 0x2C},     {4, 0x2E},     {5, 0x21},
    {6, 0x3F},     {9, 0x2014},   {10, 0x2026},  {11, 0x22},    {12, 0x28},    {13, 0x29},
    {14, 0x201C},  {15, 0x201D},  {16, 0x20},    {17, 0x303},   {18, 0x2A3},   {19, 0x2A5},
    {20, 0x2A6},   {21, 0x2A8},   {22, 0x1D5D},  {23, 0xAB67},  {24, 0x41},    {25, 0x49},
    {31, 0x4F},    {33, 0x51},    {35, 0x53},    {36, 0x54},    {39, 0x57},    {41, 0x59},
    {42, 0x1D4A},  {43, 0x61},    {44, 0x62},    {45, 0x63},    {46, 0x64},    {47, 0x65},
    {48, 0x66},    {50, 0x68},    {51, 0x69},    {52, 0x6A},    {53, 0x6B},    {54, 0x6C},
    {55, 0x6D},    {56, 0x6E},    {57, 0x6F},    {58, 0x70},    {59, 0x71},    {60, 0x72},
    {61, 0x73},    {62, 0x74},    {63, 0x75},    {64, 0x76},    {65, 0x77},    {66, 0x78},
    {67, 0x79},    {68, 0x7A},    {69, 0x251},   {70, 0x250},   {71, 0x252},   {72, 0xE6},
    {75, 0x3B2},   {76, 0x254},   {77, 0x255},   {78, 0xE7},    {80, 0x256},   {81, 0xF0},
    {82, 0x2A4},   {83, 0x259},   {85, 0x25A},   {86, 0x25B},   {87, 0x25C},   {90, 0x25F},
    {92, 0x261},   {99, 0x265},   {101, 0x268},  {102, 0x26A},  {103, 0x29D},  {110, 0x26F},
    {111, 0x270},  {112, 0x14B},  {113, 0x273},  {114, 0x272},  {115, 0x274},  {116, 0xF8},
    {118, 0x278},  {119, 0x3B8},  {120, 0x153},  {123, 0x279},  {125, 0x27E},  {126, 0x27B},
    {128, 0x281},  {129, 0x27D},  {130, 0x282},  {131, 0x283},  {132, 0x288},  {133, 0x2A7},
    {135, 0x28A},  {136, 0x28B},  {138, 0x28C},  {139, 0x263},  {140, 0x264},  {142, 0x3C7},
    {143, 0x28E},  {147, 0x292},  {148, 0x294},  {156, 0x2C8},  {157, 0x2CC},  {158, 0x2D0},
    {162, 0x2B0},  {164, 0x2B2},  {169, 0x2193}, {171, 0x2192}, {172, 0x2197}, {173, 0x2198},
    {177, 0x1D7B},
}};

const std::unordered_map<char32_t, int>& phoneme_lookup() {
    // Turned round to look up by code point; built on the first call, and C++ makes that
    // initialization happen once even when several threads arrive together.
    static const std::unordered_map<char32_t, int> table = [] {
        std::unordered_map<char32_t, int> t;
        for (const auto& [id, cp] : kPhonemeIds) t.emplace(cp, id);
        return t;
    }();
    return table;
}

// Listed by preference: within one folder the first name that exists wins.
constexpr const char* kModelNames[] = {"kokoro-v1_0.onnx", "kokoro-v1.0.onnx", "kokoro-v0.19.onnx",
                                       "kokoro.onnx"};

// The operating system's ten English voices, in the order the voice settings number them:
// espeak-ng's American and British voices with its variants for the different speakers.
constexpr const char* kOsVoices[] = {"en-us+f3", "en-us",    "en-us+m3", "en-us+f2",
                                     "en-gb+f4", "en-gb",    "en-gb+f3", "en-gb-x-rp",
                                     "en-gb+f2", "en-us+f4"};
// espeak-ng's own normal rate, for speed 1.
constexpr double kOsVoiceWordsPerMinute = 175.0;

}  // namespace

std::optional<KokoroModelFiles> kokoro_model_paths(const llm::ModelsFolder& models) {
    // Folders are the outer loop, so any of the names in an earlier folder beats the preferred
    // name in a later one.
    for (const auto& folder : llm::model_search_dirs(models)) {
        for (const char* name : kModelNames) {
            const fs::path model = folder / name;
            std::error_code ec;
            // With the error code, a folder that cannot be read counts as having no model instead
            // of throwing.
            if (!fs::exists(model, ec)) continue;
            KokoroModelFiles files{model, std::nullopt};
            // The pack is looked for only beside the chosen model; one lying in another search
            // folder is not used.
            const fs::path pack = folder / "kokoro-voices.bin";
            if (fs::exists(pack, ec)) files.voices = pack;
            return files;
        }
    }
    return std::nullopt;
}

std::uint64_t kokoro_voice_count(const fs::path& pack) {
    std::error_code ec;
    const auto size = fs::file_size(pack, ec);
    if (ec) return 0;
    // Whole voices only: 1,044,480 bytes give 2, 1,000,000 give 1, and anything under 522,240
    // gives 0.
    return size / kVoiceBytes;
}

std::optional<fs::path> pick_resources_dir(const std::vector<fs::path>& candidates) {
    for (const auto& c : candidates) {
        std::error_code ec;
        // The parent folder is returned, not "espeak-ng-data" itself, because spawn_espeak appends
        // that name again and hands the parent to espeak-ng.
        if (fs::exists(c / "espeak-ng-data", ec)) return c;
    }
    return std::nullopt;
}

// Looks up one code point at a time between two 0 ids. For "hə" and a line feed the result is 0,
// 50, 83, 16, 0. Invalid UTF-8 is repaired before decoding.
PhonemeIds kokoro_phoneme_ids(std::string_view ipa) {
    PhonemeIds out;
    out.ids.push_back(0);
    const auto& table = phoneme_lookup();
    for (char32_t c : utf8_to_u32(to_valid_utf8(ipa))) {
        // The line feed has no row in the table; without this branch it would be dropped and the
        // words on either side of it would run together.
        if (c == U'\n') {
            out.ids.push_back(16);
            continue;
        }
        const auto it = table.find(c);
        if (it == table.end()) continue;
        out.ids.push_back(it->second);
        // Blanks get an id but do not count, so output made of white space alone is still seen as
        // empty by kokoro_synthesize.
        if (!is_unicode_space(c)) out.has_phoneme = true;
    }
    out.ids.push_back(0);
    return out;
}

Result<KokoroModel> kokoro_load_model(const fs::path& model_path,
                                      const std::optional<fs::path>& voice_pack,
                                      std::uint64_t voice_index, const EspeakData& espeak) {
    auto builder = inference::session_builder();
    if (!builder) {
        logging::warn("tts", "Kokoro: ONNX builder: {}", builder.error().text());
        return fail(std::string("ONNX builder"));
    }
    auto session = inference::onnx_session_from_file(*builder, model_path);
    if (!session) {
        logging::warn("tts", "Kokoro: Failed to load Kokoro model: {}", session.error().text());
        return fail(std::string("Failed to load Kokoro model"));
    }
    KokoroModel model;
    model.session = std::move(*session);
    model.espeak = espeak;
    // Filled first, so the style has its full 510 x 256 values even when no voice is read;
    // kokoro_synthesize refuses a shorter one.
    model.style.assign(kStyleRows * kStyleWidth, 0.01f);
    if (voice_pack) {
        std::ifstream in(*voice_pack, std::ios::binary);
        std::error_code ec;
        const auto size = fs::file_size(*voice_pack, ec);
        // A pack that was named but cannot be opened or measured is an error, whereas one that is
        // merely too small keeps the constant style.
        if (!in || ec) return fail(std::string("Read voices.bin"));
        if (size >= kVoiceBytes) {
            // An index past the end takes the last voice. The size check above guarantees at least
            // one voice, so the subtraction cannot wrap.
            const std::uint64_t v = std::min<std::uint64_t>(voice_index, size / kVoiceBytes - 1);
            // Only the chosen voice is read: a pack holds dozens of them.
            std::string bytes(kVoiceBytes, '\0');
            // Voices lie one after another without a header: voice 2 starts at byte 1,044,480.
            in.seekg(static_cast<std::streamoff>(v * kVoiceBytes));
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return fail(std::string("Read voices.bin"));
            for (std::size_t i = 0; i < model.style.size(); ++i) {
                const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i * 4);
                // Puts four little-endian bytes together whatever the machine's byte order: 00 00
                // 80 3F becomes 0x3F800000, which is 1.0. The unsigned bytes avoid sign extension,
                // and memcpy carries the bits over without breaking the aliasing rules.
                const std::uint32_t bits = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) |
                                           (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
                std::memcpy(&model.style[i], &bits, 4);
            }
        }
    }
    return model;
}

namespace {

// espeak-ng with the text on standard input and both outputs read back; the program's own
// espeak-ng data when its resources carry them.
Result<ChildProcess> spawn_espeak(const std::string& program, const EspeakData& espeak,
                                  std::vector<std::string> args) {
    SpawnOptions options;
    options.stdout_mode = StreamMode::Pipe;
    options.stderr_mode = StreamMode::Pipe;
    options.stdin_pipe = true;
    // The folder is passed both as an environment variable and as an option, and only if the data
    // is still there; otherwise espeak-ng looks for its data itself.
    if (espeak.folder) {
        std::error_code ec;
        if (fs::exists(*espeak.folder / "espeak-ng-data", ec)) {
            options.extra_env.push_back("ESPEAK_DATA_PATH=" + espeak.folder->string());
            args.push_back("--path=" + espeak.folder->string());
        }
    }
    return spawn_process(program, args, options, kEspeakTimeLimit);
}

}  // namespace

Result<std::vector<float>> kokoro_synthesize(KokoroModel& model, std::string_view text, float speed) {
    const auto espeak = find_espeak_ng();
    if (!espeak) return fail(std::string("espeak-ng not found; reinstall the app"));
    // The language is fixed: the chosen voice affects only the style read at load time, not the
    // phonemes.
    std::vector<std::string> args{"--ipa=1", "-q", "-v", "en-us"};
    auto child = spawn_espeak(*espeak, model.espeak, std::move(args));
    if (!child) {
        logging::warn("tts", "Kokoro: spawn espeak-ng: {}", child.error().text());
        return fail(std::string("spawn espeak-ng"));
    }
    const ChildOutput output = child->write_input_read_output(to_valid_utf8(text));
    // A run that ends in time but prints nothing usable passes here and is caught by the
    // has_phoneme check below.
    if (auto waited = child->wait(); !waited || child->timed_out()) return fail(std::string("espeak-ng wait"));
    const PhonemeIds tokens = kokoro_phoneme_ids(to_valid_utf8(output.out));
    if (!tokens.has_phoneme) {
        std::string message = "espeak produced no phonemes (empty IPA — check espeak-ng data path)";
        const std::string said = trim_unicode(to_valid_utf8(output.err));
        if (!said.empty()) message += " — espeak-ng said: " + said;
        return fail(std::move(message));
    }
    const std::size_t n = tokens.ids.size();
    // The style row is picked by the token count, the two framing zeros included. Five tokens use
    // row 5, which starts at value 1,280; 510 tokens or more use row 509, the last.
    const std::size_t row = std::min<std::size_t>(n, kStyleRows - 1);
    if (model.style.size() < kStyleRows * kStyleWidth) return fail(std::string("style tensor"));
    const std::span<const float> style(model.style.data() + row * kStyleWidth, kStyleWidth);
    const std::array<std::int64_t, 2> ids_shape{1, static_cast<std::int64_t>(n)};
    const std::array<std::int64_t, 2> style_shape{1, static_cast<std::int64_t>(kStyleWidth)};
    const std::array<std::int64_t, 1> speed_shape{1};
    const std::array<float, 1> speed_value{speed};
    // The views are built over tokens, style, shapes and speed_value, which are therefore kept as
    // named locals that outlive the run call.
    const std::array<inference::TensorView, 3> inputs{
        inference::TensorView::i64("input_ids", ids_shape, tokens.ids),
        inference::TensorView::f32("style", style_shape, style),
        inference::TensorView::f32("speed", speed_shape, speed_value),
    };
    const std::array<std::string, 1> names{"waveform"};
    std::vector<inference::OutputTensor> results;
    TRY(model.session->run(inputs, names, results));
    if (results.empty() || results[0].type != inference::ElementType::Float32)
        return fail(std::string("audio output"));
    return std::move(results[0].f32);
}

std::vector<std::string> split_speech_chunks(std::string_view text) {
    const std::u32string chars = utf8_to_u32(to_valid_utf8(text));
    std::vector<std::string> pieces;
    std::u32string current;
    auto flush = [&] {
        std::string piece = trim_unicode(u32_to_utf8(current));
        // Pieces that are empty after trimming are dropped, so each piece returned has something
        // other than white space in it.
        if (!piece.empty()) pieces.push_back(std::move(piece));
        current.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        current.push_back(c);
        const bool at_end = i + 1 == chars.size();
        const char32_t next = at_end ? 0 : chars[i + 1];
        const bool may_end = at_end || next == U' ' || next == U'\n' || next == U'\r';
        if (!may_end) continue;
        if (c == U'.' || c == U'!' || c == U'?' || c == U';' || c == U':') {
            flush();
        } else if (c == U',' && current.size() >= 60) {
            flush();
        }
    }
    // Picks up a last piece without an end mark; after a cut on the last character it adds
    // nothing.
    flush();
    return pieces;
}

// Model and espeak-ng are checked before a thread is started, so these failures are returned at
// once. From then on the worker loads the model and fills the channel, while only the calling
// thread touches output.
Result<void> start_kokoro_speech(platform::AudioOutput& output, const llm::ModelsFolder& models,
                                 const EspeakData& espeak, const std::string& text,
                                 std::shared_ptr<std::atomic<bool>> stop, std::uint64_t voice_index,
                                 float speed, float volume) {
    const auto files = kokoro_model_paths(models);
    if (!files) return fail(std::string("Kokoro model not found in ~/models/"));
    if (!find_espeak_ng()) return fail(std::string("espeak-ng not found; reinstall the app"));
    auto pieces = split_speech_chunks(text);
    if (pieces.empty()) return {};

    // The one-message channel between the worker and the playing loop.
    struct Channel {
        std::mutex lock;
        std::condition_variable changed;
        // Holds one piece at most, so the worker is no further ahead than one finished piece
        // waiting here and one in the making.
        std::optional<std::vector<float>> slot;
        bool finished = false;  // the end marker was sent
        bool closed = false;    // the receiving side is gone
    };
    auto channel = std::make_shared<Channel>();
    auto worker_error = std::make_shared<std::optional<std::string>>();
    // The worker gets its own copies of the settings and shares the channel, the error and the
    // stop flag; it holds no reference to the caller's arguments.
    auto work = [channel, worker_error, files = *files, espeak, pieces = std::move(pieces), stop,
                 voice_index, speed, volume] {
        auto model = kokoro_load_model(files.model, files.voices, voice_index, espeak);
        if (!model) {
            *worker_error = "Kokoro init: " + model.error().text();
            // The error is stored before the end marker is set, and the caller reads it only after
            // joining the worker, so it needs no lock of its own.
            std::scoped_lock guard(channel->lock);
            channel->finished = true;
            channel->changed.notify_all();
            return;
        }
        for (const auto& piece : pieces) {
            // The flag is looked at between pieces, so a synthesis already running is finished
            // first. A null flag means the speech cannot be stopped this way.
            if (stop && stop->load()) break;
            auto samples = kokoro_synthesize(*model, piece, speed);
            // A failed piece is logged and left out, and the next one is tried; worker_error stays
            // unset, so the caller's result does not show it.
            if (!samples) {
                std::cerr << "[kokoro] chunk synthesis error: " << samples.error().text() << '\n';
                continue;
            }
            // A volume within 0.01 of 1 leaves the samples untouched. Louder settings are cut off
            // at full scale: 0.8 at volume 1.5 would be 1.2 and becomes 1.0.
            if (std::fabs(volume - 1.0f) > 0.01f)
                for (float& s : *samples) s = std::clamp(s * volume, -1.0f, 1.0f);
            std::unique_lock guard(channel->lock);
            // Waiting for closed as well matters: if the player has gone, nobody empties the slot,
            // and the join would wait for ever.
            channel->changed.wait(guard, [&] { return !channel->slot || channel->closed; });
            if (channel->closed) break;
            channel->slot = std::move(*samples);
            channel->changed.notify_all();
        }
        std::unique_lock guard(channel->lock);
        // The end marker waits until the last piece has been taken or the player has closed the
        // channel.
        channel->changed.wait(guard, [&] { return !channel->slot || channel->closed; });
        channel->finished = true;
        channel->changed.notify_all();
    };
    std::thread worker;
    try {
        worker = std::thread(std::move(work));
    } catch (const std::system_error&) {
        // No thread exists at this point, so there is nothing to close or join.
        return fail(std::string("failed to spawn thread"));
    }
    // Must run on every way out once the worker exists, since destroying a joinable std::thread
    // ends the program. The lock is released before the join because the worker needs it to see
    // closed and leave. The join can last as long as the synthesis in progress.
    auto close_and_join = [&] {
        {
            std::scoped_lock guard(channel->lock);
            channel->closed = true;
            channel->slot.reset();
            channel->changed.notify_all();
        }
        worker.join();
    };
    while (!(stop && stop->load())) {
        std::optional<std::vector<float>> samples;
        {
            std::unique_lock guard(channel->lock);
            // Raising the stop flag does not signal the condition variable, so the wait ends every
            // 100 ms to look at the flag again.
            channel->changed.wait_for(guard, std::chrono::milliseconds(100),
                                      [&] { return channel->slot || channel->finished; });
            // The slot is checked before finished, so a piece that is still waiting gets played
            // before the loop ends.
            if (channel->slot) {
                samples = std::move(channel->slot);
                // Moving out of an optional leaves it engaged with an emptied vector; without the
                // reset the worker would go on seeing a full slot.
                channel->slot.reset();
                channel->changed.notify_all();
            } else if (channel->finished) {
                break;
            } else {
                continue;
            }
        }
        // Played with the lock released, which lets the worker put the next piece in place
        // meanwhile.
        if (auto played = play_samples(output, std::move(*samples), kKokoroSampleRate, stop);
            !played) {
            close_and_join();
            return played;
        }
    }
    close_and_join();
    // A stop is not an error: unless loading the model failed, a stopped speech returns success.
    if (*worker_error) return fail(**worker_error);
    return {};
}

Result<void> say_text(platform::AudioOutput& output, const EspeakData& espeak_data,
                      const std::string& text, std::uint64_t voice_index, float speed) {
    // An index beyond the ten rows takes the first voice.
    const char* voice = voice_index < std::size(kOsVoices) ? kOsVoices[voice_index] : kOsVoices[0];
    const double r = static_cast<double>(speed) * kOsVoiceWordsPerMinute;
    // Speed 1 gives 175 words a minute, 2 gives 350, 3 would be 525 and is held at 450. NaN or
    // infinity is sorted out first, because converting NaN to int is undefined.
    const int rate = !std::isfinite(r) ? static_cast<int>(kOsVoiceWordsPerMinute)
                                       : static_cast<int>(std::clamp(r, 80.0, 450.0));
    const auto espeak = find_espeak_ng();
    if (!espeak) return fail(std::string("say: espeak-ng not found; reinstall the app"));
    // The text goes in on standard input, so nothing in it is read as an option; the speech comes
    // back as a WAV stream and plays on the program's own output, where a stop can end it.
    std::vector<std::string> args{"--stdin", "--stdout", "-v", voice, "-s", std::to_string(rate)};
    auto child = spawn_espeak(*espeak, espeak_data, std::move(args));
    if (!child) return fail("say: " + child.error().text());
    const ChildOutput said_out = child->write_input_read_output(to_valid_utf8(text));
    if (auto waited = child->wait(); !waited || child->timed_out()) {
        return fail(std::string("say: espeak-ng did not finish"));
    }
    auto wav = parse_wav_samples(said_out.out);
    if (!wav) {
        const std::string said = trim_unicode(to_valid_utf8(said_out.err));
        // espeak-ng's own words, when it printed any, explain the failure better than the WAV
        // reader's error.
        return fail("say: " + (said.empty() ? wav.error().text() : said));
    }
    auto stop = tts_stop_flag();
    // The flag is shared between speeches; a stop left over from an earlier one must not count for
    // this one.
    stop->store(false);
    return play_samples(output, std::move(wav->samples), wav->sample_rate, stop);
}

Result<void> speak_text(platform::AudioOutput& output, const llm::ModelsFolder& models,
                        const EspeakData& espeak, const std::string& text,
                        std::uint64_t voice_index, float speed) {
    std::string cleaned = preprocess_for_tts(text);
    // If cleaning removes everything, the original text is spoken instead of nothing.
    if (cleaned.empty()) cleaned = text;
    // Only the model file decides: with a model but no espeak-ng, the neural path is taken and
    // returns its error.
    if (!kokoro_model_paths(models)) return say_text(output, espeak, cleaned, voice_index, speed);
    auto stop = tts_stop_flag();
    // Cleared before the start, because a flag still raised would keep the playing loop from
    // running at all and the call would return without a sound.
    stop->store(false);
    return start_kokoro_speech(output, models, espeak, cleaned, stop, voice_index, speed, 1.0f);
}

}  // namespace vellumora::tts
