/*
 * Turns a transcript into 44.1 kHz float samples with one blocking HTTP POST. cartesia_tts_bytes
 * builds the address, the headers and the JSON body, sends them, then checks status, transfer and
 * byte count in that order before it decodes the reply. The functions share no mutable state; the
 * key and the base address are looked up anew at each call.
 */
#include "tts/cartesia.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "cloud/addresses.hpp"
#include "core/dotenv.hpp"
#include "core/http_client.hpp"
#include "core/text.hpp"

namespace vellumora::tts {

// The order matters: cartesia_voice_id falls back to the first entry.
const std::array<VoiceEntry, 10> kCartesiaVoices{{
    {"f786b574-daa5-4673-aa0c-cbe3e8534c02", "Katie"},
    {"228fca29-3a0a-435c-8728-5cb483251068", "Kiefer"},
    {"6ccbfb76-1fc6-48f7-b71d-91ac6298247b", "Tessa"},
    {"c961b81c-a935-4c17-bfb3-ba2239de8c2f", "Kyle"},
    {"0834f3df-e650-4766-a20c-5a93a43aa6e3", "Leo"},
    {"6776173b-fd72-460d-89b3-d85812ee518d", "Jace"},
    {"f4a3a8e4-694c-4c45-9ca0-27caf97901b5", "Gavin"},
    {"cbaf8084-f009-4838-a096-07ee2e6612b1", "Maya"},
    {"cc00e582-ed66-4004-8336-0175b85c85f6", "Dana"},
    {"26403c37-80c1-4a1a-8692-540551ca2ae5", "Marian"},
}};

namespace {

constexpr std::string_view kBuiltinBaseUrl = "https://api.cartesia.ai";

Json number_or_null(float v) {
    if (!std::isfinite(v)) return nullptr;
    return static_cast<double>(v);
}

}  // namespace

std::optional<std::string> cartesia_api_key() {
    const auto raw = cloud::env_text(kCartesiaKeyVar);
    if (!raw) return std::nullopt;
    // A blank value counts as unset, so a caller has just one case of "no key" to handle.
    std::string key = trim_unicode(*raw);
    if (key.empty()) return std::nullopt;
    return key;
}

Result<std::string> cartesia_auth_or_error(const std::optional<std::string>& key) {
    if (!key) return fail(std::string(kCartesiaAuthNotSet));
    return *key;
}

// The comparison is exact, with no trimming or case folding. An unknown id is replaced silently,
// so the result is always an id from the table.
std::string cartesia_voice_id(const std::optional<std::string>& id) {
    if (id) {
        for (const auto& v : kCartesiaVoices)
            if (*id == v.id) return *id;
    }
    return std::string(kCartesiaVoices[0].id);
}

std::string cartesia_base_url() {
    if (env_files_enabled()) {
        if (auto v = cloud::env_text(kCartesiaBaseUrlVar)) {
            // An override that cannot be normalized is skipped and the built-in address is used.
            if (auto n = cloud::normalize_address(*v)) return *n;
        }
    }
    return std::string(kBuiltinBaseUrl);
}

Json voice_params_json(const VoiceParams& p) {
    Json j = Json::object();
    if (p.emotion) j["emotion"] = *p.emotion;
    // Only finite values are clamped: 2.0 is sent as 1.5, but infinity goes out as null, where a
    // plain clamp would have turned it into 1.5.
    if (p.speed) j["speed"] = number_or_null(std::isfinite(*p.speed) ? std::clamp(*p.speed, 0.6f, 1.5f) : *p.speed);
    if (p.volume) j["volume"] = number_or_null(std::isfinite(*p.volume) ? std::clamp(*p.volume, 0.5f, 2.0f) : *p.volume);
    return j;
}

Json cartesia_request_json(std::string_view transcript, std::string_view voice_id,
                           std::string_view language, const VoiceParams& params) {
    Json body = Json::object();
    Json config = voice_params_json(params);
    // With no parameter set the object is empty and the key is left out altogether.
    if (!config.empty()) body["generation_config"] = std::move(config);
    body["language"] = std::string(language);
    body["model_id"] = std::string(kCartesiaModel);
    // Raw little-endian floats without a header are what collect_f32_samples decodes; the two must
    // change together.
    body["output_format"] = Json{{"container", "raw"}, {"encoding", "pcm_f32le"}, {"sample_rate", kCartesiaSampleRate}};
    body["transcript"] = std::string(transcript);
    body["voice"] = Json{{"id", std::string(voice_id)}, {"mode", "id"}};
    return body;
}

CartesiaClient cartesia_client_new(std::string credential) { return CartesiaClient{std::move(credential)}; }

std::vector<float> collect_f32_samples(std::string_view bytes) {
    // Integer division drops an incomplete tail: 10 bytes give 2 samples.
    std::vector<float> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i * 4);
        // Assembling the bytes by shifts gives the same result on any host byte order. The bytes
        // 00 00 80 3F become 0x3F800000, which is 1.0.
        const std::uint32_t bits = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) |
                                   (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
        std::memcpy(&out[i], &bits, sizeof bits);
    }
    return out;
}

Result<std::vector<float>> cartesia_tts_bytes(const CartesiaClient& client,
                                              std::string_view transcript,
                                              std::string_view voice_id, std::string_view language,
                                              const VoiceParams& params) {
    HttpRequest req;
    req.method = "POST";
    req.url = cartesia_base_url() + "/tts/bytes";
    req.headers = {"X-API-Key: " + client.credential,
                   "Cartesia-Version: " + std::string(kCartesiaVersion),
                   "Content-Type: application/json"};
    req.body = cartesia_request_json(transcript, voice_id, language, params).dump();
    req.timeouts = HttpTimeouts{kCartesiaConnectLimit, std::chrono::milliseconds(0),
                                kCartesiaIdleLimit};
    req.max_body_bytes = kCartesiaMaxBody;
    // An oversized reply must fail and not be cut short, since a truncated clip could still have a
    // byte count divisible by four.
    req.over_limit = OverLimit::Fail;
    auto sent = http_send(req);
    // The client's failure texts describe the transfer only; they never hold the URL's query or
    // a header, so the credential cannot reach them.
    if (!sent) return fail("Cartesia request: " + sent.error().text());
    const HttpReply& reply = *sent;
    // The status comes before the transfer error, so a refused request is reported with its status
    // even if its body broke off; the body text is then left empty.
    if (!reply.success()) {
        const std::string body = reply.body_error ? std::string() : reply_text(reply).value_or("");
        return fail(fmt::format("Cartesia API {} {}: {}", reply.status, status_reason(reply.status), body));
    }
    if (reply.body_error) {
        // This relies on the opening words of the HTTP client's message; if they change there, the
        // general text below is used.
        if (reply.body_error->starts_with("body exceeds")) return fail(std::string("Cartesia body: reply too large"));
        return fail("Cartesia body: " + *reply.body_error);
    }
    // Checked here because the decoder would drop the odd bytes silently. An empty body passes and
    // gives no samples.
    if (reply.body.size() % 4 != 0)
        return fail(fmt::format("Cartesia: unexpected byte count {}", reply.body.size()));
    return collect_f32_samples(reply.body);
}

}  // namespace vellumora::tts
