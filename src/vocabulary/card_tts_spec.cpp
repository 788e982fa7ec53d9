/*
 * Finds, reads and parses the card speech settings, and writes the voice parameters of a cloud
 * request as JSON. Reading runs from the path to the whole file, through a UTF-8 check, into the
 * strict parser, whose failures end there as default settings. A caller that needs to know why a
 * text was refused calls the parser itself. Nothing is cached, so a changed file takes effect at
 * the next read.
 */
#include "vocabulary/card_tts_spec.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/paths.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"

namespace vellumora::vocabulary {

namespace fs = std::filesystem;

fs::path card_tts_spec_path() {
    const fs::path dir = fs::path(home_dir()) / ".config" / "vellumora";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir / kCardTtsFile;
}

Result<CardTtsSpec> parse_card_tts_spec(std::string_view text) {
    const auto doc = TRY(parse_strict(text));
    CardTtsSpec s;
    // The setters write straight into `s`, in the order of the array form. A failing field leaves
    // through TRY below, so a half-filled `s` is not returned.
    const std::array fields{
        text_field("engine", s.engine),
        RecordField{"voice_index", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        s.voice_index = TRY(v.u32());
                        return {};
                    }},
        RecordField{"speed", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        s.speed = TRY(v.f32());
                        return {};
                    }},
        RecordField{"volume", FieldRule::Defaulted,
                    [&](const JsonIn& v) -> Result<void> {
                        s.volume = TRY(v.f32());
                        return {};
                    }},
        optional_text_field("cartesia_voice_id", s.cartesia_voice_id, FieldRule::OptionalDefaulted),
    };
    TRY(read_record_value(doc, "CardTtsSpec", fields));
    return s;
}

CardTtsSpec read_card_tts_spec() {
    std::ifstream in(card_tts_spec_path(), std::ios::binary);
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked after the read, because a stream can open well and still fail midway.
    if (in.bad() || !is_valid_utf8(text)) return {};
    auto spec = parse_card_tts_spec(text);
    return spec ? std::move(*spec) : CardTtsSpec{};
}

OrderedJson serialize_voice_params(const VoiceParams& p) {
    OrderedJson j = OrderedJson::object();
    if (p.speed) j["speed"] = f32_for_json(*p.speed);
    if (p.volume) j["volume"] = f32_for_json(*p.volume);
    if (p.emotion) j["emotion"] = *p.emotion;
    return j;
}

}  // namespace vellumora::vocabulary
