/*
 * Reports which speech engines can be used and keeps the chosen local voice as a decimal index in
 * a small text file. Both halves rest on the model search and voice count of kokoro.cpp, run
 * afresh on each call, so nothing is cached here. The index is limited to the pack's voices when
 * it is stored and again when it is read, because the pack on disk may have changed in between.
 */
#include "tts/engines.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "tts/kokoro.hpp"

namespace vellumora::tts {

namespace fs = std::filesystem;

// A row's position is sent out as its "index" in the engine report, so moving a row changes the
// number that goes with its voice.
const std::array<VoiceEntry, 11> kKokoroVoices{{
    {"af_heart", "Heart (American F)"},
    {"af_bella", "Bella (American F)"},
    {"af_nicole", "Nicole (American F)"},
    {"af_sarah", "Sarah (American F)"},
    {"af_sky", "Sky (American F)"},
    {"am_adam", "Adam (American M)"},
    {"am_michael", "Michael (American M)"},
    {"bf_emma", "Emma (British F)"},
    {"bf_isabella", "Isabella (British F)"},
    {"bm_george", "George (British M)"},
    {"bm_lewis", "Lewis (British M)"},
}};

namespace {

// The voices of the found pack; none when there is no model file or no pack.
std::optional<std::uint64_t> pack_voice_count(const llm::ModelsFolder& models) {
    // None means there is no pack to count; 0 means a pack that is smaller than one voice or whose
    // size cannot be read. Callers must check for both before computing count - 1.
    const auto files = kokoro_model_paths(models);
    if (!files || !files->voices) return std::nullopt;
    return kokoro_voice_count(*files->voices);
}

// The whole trimmed text must be one number: "+7" with a line end gives 7, while "7a", "-1", an
// empty text or a value beyond 64 bits gives 0, the first voice.
std::uint64_t parse_stored_index(std::string_view raw) {
    std::string text = trim_unicode(raw);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

Json engine_entry(std::string_view id, std::string_view label, bool available,
                  std::string_view hint) {
    return Json{{"available", available},
                {"hint", std::string(hint)},
                {"id", std::string(id)},
                {"label", std::string(label)}};
}

}  // namespace

Json voice_entries_json(std::span<const VoiceEntry> table) {
    Json out = Json::array();
    for (const auto& v : table)
        out.push_back(Json{{"id", std::string(v.id)}, {"label", std::string(v.label)}});
    return out;
}

bool kokoro_usable(const llm::ModelsFolder& models) {
    // The voice pack is not required: without one, kokoro_load_model falls back to a constant
    // style.
    return kokoro_model_paths(models).has_value() && find_espeak_ng().has_value();
}

Json tts_engine_status(const llm::ModelsFolder& models) {
    const bool espeak = find_espeak_ng().has_value();
    const auto files = kokoro_model_paths(models);
    const bool model = files.has_value();
    const std::uint64_t count = (files && files->voices) ? kokoro_voice_count(*files->voices) : 0;
    const bool has_key = cartesia_api_key().has_value();
    const bool kokoro = model && espeak;

    Json kokoro_voices = Json::array();
    // The rows depend on the pack alone, so "kokoroVoices" can be filled while espeak-ng is
    // missing; "voices" below also needs espeak-ng.
    if (files && files->voices) {
        for (std::size_t i = 0; i < kKokoroVoices.size(); ++i)
            kokoro_voices.push_back(Json{{"id", std::string(kKokoroVoices[i].id)},
                                         {"index", i},
                                         {"label", std::string(kKokoroVoices[i].label)}});
    }
    Json status = Json::object();
    status["available"] = true;
    status["cartesiaHasKey"] = has_key;
    status["cartesiaVoices"] = voice_entries_json(kCartesiaVoices);
    status["espeak"] = espeak;
    status["kokoro"] = kokoro;
    status["kokoroModel"] = model;
    status["kokoroVoices"] = kokoro_voices;
    status["say"] = false;
    status["sayVoices"] = Json::array();
    status["ttsModels"] = Json::array({
        engine_entry("kokoro", "Kokoro-82M (ONNX)", kokoro,
                     kokoro ? "" : "~/models/kokoro-v1.0.onnx + espeak-ng 필요"),
        engine_entry("say", "macOS say (내장)", false, ""),
        engine_entry("cartesia", "Pro Voice (Cloud)", true,
                     has_key ? "" : "Settings에서 API Key 입력 필요"),
    });
    // Ten is the number of rows in kOsVoices, the voices say_text chooses from.
    status["voiceCount"] = kokoro ? count : std::uint64_t{10};
    status["voices"] = kokoro ? kokoro_voices : Json::array();
    return status;
}

fs::path selected_voice_path() {
    const fs::path dir = fs::path(home_dir()) / ".config" / "vellumora";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir / kSelectedVoiceFile;
}

std::uint64_t get_active_voice(const llm::ModelsFolder& models) {
    std::uint64_t stored = 0;
    {
        std::ifstream in(selected_voice_path(), std::ios::binary);
        if (in) {
            // A voice index is a few digits; more is not a stored index.
            std::string text(64, '\0');
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<std::size_t>(in.gcount()));
            // The end of the file is reached only when it holds fewer than 64 bytes; a longer file
            // leaves eof unset and counts as index 0.
            if (in.eof() && is_valid_utf8(text)) stored = parse_stored_index(text);
        }
    }
    const auto count = pack_voice_count(models);
    // Without this check, a count of 0 would make *count - 1 wrap round to the largest 64-bit
    // value.
    if (!count || *count == 0) return 0;
    // A stored 99 with a pack of 20 voices gives 19, the last one.
    return std::min(stored, *count - 1);
}

Result<void> set_active_voice(const llm::ModelsFolder& models, std::uint64_t voice_index) {
    const auto count = pack_voice_count(models);
    // Without a usable pack, 0 is written over whatever choice was stored before.
    const std::uint64_t index = (count && *count >= 1) ? std::min(voice_index, *count - 1) : 0;
    auto written =
        write_file_atomically(selected_voice_path(), std::to_string(index), Durability::Plain);
    if (!written) return fail("Save voice: " + written.error().text());
    return {};
}

}  // namespace vellumora::tts
