/*
 * Turns one reply's settings and text into the JSON messages of the socket, and turns what comes
 * back into one of four events. Text pieces and the closing message share one builder and differ
 * in transcript, "continue" flag and emotion; the cancel message carries just the context id. The
 * same context is passed when reading, so that messages of another reply can be told apart and
 * dropped. No state is kept between calls.
 */
#include "tts/cartesia_ws.hpp"

#include "core/base64.hpp"
#include "core/json.hpp"
#include "tts/cartesia.hpp"

namespace vellumora::tts {
namespace {

std::string request_message(const CartesiaWsContext& ctx, std::string_view transcript, bool more,
                            const VoiceParams& params) {
    Json body = Json::object();
    body["context_id"] = std::string(ctx.context_id);
    body["continue"] = more;
    Json config = voice_params_json(params);
    // With no setting to send, the key is left out instead of going out as an empty object.
    if (!config.empty()) body["generation_config"] = std::move(config);
    body["language"] = std::string(ctx.language);
    body["max_buffer_delay_ms"] = ctx.max_buffer_delay_ms;
    body["model_id"] = std::string(kCartesiaModel);
    // parse_cartesia_ws_message reads the chunks as 32-bit floats, so a change of encoding here
    // needs a matching change there.
    body["output_format"] = Json{{"container", "raw"}, {"encoding", "pcm_f32le"}, {"sample_rate", kCartesiaSampleRate}};
    body["transcript"] = std::string(transcript);
    body["voice"] = Json{{"id", std::string(ctx.voice_id)}, {"mode", "id"}};
    return body.dump();
}

std::string percent_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up; "&" is 0x26 and
    // becomes "%26".
    for (unsigned char c : s) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string cartesia_ws_query(std::string_view credential) {
    // The credential is percent-encoded: raw, a "&" or "#" in it would change the query.
    return "?api_key=" + percent_encode(credential) + "&cartesia_version=" + std::string(kCartesiaVersion);
}

std::string cartesia_ws_text_message(const CartesiaWsContext& ctx, std::string_view text) {
    auto piece = extract_emotion(text);
    VoiceParams params = ctx.params;
    // Replaces the context's emotion even when the piece has no tag, so ctx.params.emotion reaches
    // only the final message.
    params.emotion = std::move(piece.emotion);
    return request_message(ctx, piece.text, true, params);
}

std::string cartesia_ws_final_message(const CartesiaWsContext& ctx) {
    return request_message(ctx, "", false, ctx.params);
}

std::string cartesia_ws_cancel_message(const CartesiaWsContext& ctx) {
    OrderedJson j = OrderedJson::object();
    j["cancel"] = true;
    j["context_id"] = std::string(ctx.context_id);
    return j.dump();
}

CartesiaWsEvent parse_cartesia_ws_message(const CartesiaWsContext& ctx, std::string_view text) {
    const Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return WsIgnore{};
    // Only a string id that differs is dropped; a message without an id is still read, so an error
    // that names no context gets through.
    if (auto it = doc.find("context_id"); it != doc.end() && it->is_string() &&
                                          it->get<std::string>() != ctx.context_id)
        return WsIgnore{};
    const auto type = doc.find("type");
    if (type == doc.end() || !type->is_string()) return WsIgnore{};
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "done") return WsDone{};
    if (kind == "chunk") {
        const auto data = doc.find("data");
        if (data == doc.end() || !data->is_string()) return WsIgnore{};
        auto bytes = base64_decode(data->get_ref<const std::string&>());
        if (!bytes) return WsError{"base64 decode: invalid Base64 data"};
        return WsAudio{collect_f32_samples(*bytes)};
    }
    if (kind == "error") {
        auto it = doc.find("message");
        // "error" is looked up only when "message" is absent; a "message" that is not a string
        // gives "unknown error".
        if (it == doc.end()) it = doc.find("error");
        const std::string msg = (it != doc.end() && it->is_string()) ? it->get<std::string>() : "unknown error";
        return WsError{"Cartesia error: " + msg};
    }
    return WsIgnore{};
}

}  // namespace vellumora::tts
