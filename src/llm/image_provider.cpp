/*
 * Draws a picture from a text prompt through OpenAI or Gemini, and reads, normalizes and stores
 * the settings that choose between them. image_provider_defaults joins the stored settings, the
 * key from the credential store and the endpoint table into an ImageProviderConfig. generate_image
 * runs image_attempt with that config; the attempt sends one request and hands the reply to the
 * provider's parser or, for an unsuccessful status, to its error mapper. Both parsers end in
 * picture_from, which decodes the data and tells the format from the bytes. Nothing is cached here
 * between calls, so changed settings count from the next image_provider_defaults on.
 */
#include "llm/image_provider.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/http_client.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "llm/config.hpp"
#include "llm/endpoints.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::llm {
namespace {

// Indexed by the enumerator's value in image_backend_name and cast back from a position in
// read_image_settings, so the order must match ImageBackend. The names are also what the settings
// file holds: renaming one makes files that use it unreadable.
constexpr std::string_view kBackendNames[] = {"openai", "gemini"};
// The same pairing with ImageStyle: position and enumerator value must agree.
constexpr std::string_view kStyleNames[] = {"illustration", "photo", "line_drawing"};
// The bound for one attempt, not for generate_image as a whole: a retry starts with a full 180
// seconds of its own.
constexpr auto kImageTimeout = std::chrono::seconds(180);

std::string_view provider_of(ImageBackend b) {
    return b == ImageBackend::OpenAi ? "OpenAI" : "Gemini";
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Turns the base64 text of a reply into a picture. White space around the text is cut first; data
// that does not decode, or decodes to something image_format does not know, is a BadReply, so a
// GeneratedImage holds bytes with a recognized signature.
ProviderResult<GeneratedImage> picture_from(std::string_view provider, std::string_view data) {
    auto bytes = base64_decode(trim_unicode(data));
    if (!bytes) {
        return provider_fail(
            ProviderErrorKind::BadReply,
            fmt::format("{} image data was not valid base64: Invalid input", provider));
    }
    auto format = image_format(*bytes);
    if (!format) {
        return provider_fail(ProviderErrorKind::BadReply,
                             fmt::format("{} returned data that is not an image.", provider));
    }
    // Moving the bytes out does not disturb the format: image_format returns views of string
    // literals, not of the bytes it looked at.
    return GeneratedImage{std::move(*bytes), *format};
}

// The Refused kind matters as much as the text: generate_image returns such an error without
// asking retry_delay.
ProviderError refused(std::string_view provider) {
    return ProviderError{
        ProviderErrorKind::Refused,
        fmt::format("{} declined to draw this description. Try rewording it.", provider),
        std::nullopt};
}

ProviderError retired_model(std::string_view provider, std::string_view model) {
    return ProviderError{ProviderErrorKind::Http,
                         fmt::format("{} does not offer the image model \"{}\" (it may have been "
                                     "retired). Choose another model in Settings \u2192 Pictures.",
                                     provider, model),
                         std::nullopt};
}

// Usage that cannot be serialized is logged as "null", so logging does not fail a reply that may
// hold a picture.
void log_usage(std::string_view backend, const Json& usage) {
    auto text = dump_compact(usage);
    logging::info("image_provider", fmt::format("[image_provider] {} usage: {}", backend,
                                                text ? *text : std::string("null")));
}

// The Gemini reply's parts as far as the picture search needs them.
struct GeminiCandidate {
    bool has_content = false;
    // A part without a blob, such as a text part, is kept as nullopt. Parts of text then picture
    // give [nullopt, "<base64>"].
    std::vector<std::optional<std::string>> inline_data;  // per part: the blob's data
    std::optional<std::string> finish_reason;
};

Result<void> read_blob(const JsonIn& in, std::string& data) {
    const RecordField fields[] = {text_field("data", data, FieldRule::Defaulted)};
    return in.record("Blob", fields);
}

Result<void> read_part(const JsonIn& in, std::optional<std::string>& data) {
    const RecordField fields[] = {
        {"inlineData", FieldRule::OptionalDefaulted, [&](const JsonIn& v) {
             // The string is created before the blob is read, so a blob without "data" gives an
             // empty string rather than nullopt; parse_gemini_image_reply passes over both.
             data.emplace();
             return read_blob(v, *data);
         }}};
    return in.record("Part", fields);
}

Result<void> read_content(const JsonIn& in, GeminiCandidate& c) {
    const RecordField fields[] = {{"parts", FieldRule::Defaulted, [&](const JsonIn& v) {
                                       return v.list([&](const JsonIn& e) -> Result<void> {
                                           std::optional<std::string> data;
                                           TRY(read_part(e, data));
                                           c.inline_data.push_back(std::move(data));
                                           return {};
                                       });
                                   }}};
    return in.record("Content", fields);
}

Result<void> read_candidate(const JsonIn& in, GeminiCandidate& c) {
    const RecordField fields[] = {
        {"content", FieldRule::OptionalDefaulted,
         [&](const JsonIn& v) {
             c.has_content = true;
             return read_content(v, c);
         }},
        optional_text_field("finishReason", c.finish_reason, FieldRule::OptionalDefaulted),
    };
    return in.record("Candidate", fields);
}

// The usage stays raw JSON because it is logged and not interpreted, so new counters from the
// service need no change here.
struct GeminiReply {
    std::vector<GeminiCandidate> candidates;
    std::optional<std::string> block_reason;
    std::optional<Json> usage;
};

// Reads the reply into plain values and judges nothing: a blocked prompt or a reply without a
// picture is still a successful read. What those mean is decided in parse_gemini_image_reply.
Result<GeminiReply> read_gemini_reply(std::string_view body) {
    GeminiReply r;
    TRY(read_json_text(body, [&](const JsonIn& in) {
        const RecordField fields[] = {
            {"candidates", FieldRule::Defaulted,
             [&](const JsonIn& v) {
                 return v.list([&](const JsonIn& e) -> Result<void> {
                     GeminiCandidate c;
                     TRY(read_candidate(e, c));
                     r.candidates.push_back(std::move(c));
                     return {};
                 });
             }},
            {"promptFeedback", FieldRule::OptionalDefaulted,
             [&](const JsonIn& v) {
                 const RecordField inner[] = {optional_text_field("blockReason", r.block_reason,
                                                                  FieldRule::OptionalDefaulted)};
                 return v.record("PromptFeedback", inner);
             }},
            {"usageMetadata", FieldRule::OptionalDefaulted,
             [&](const JsonIn& v) -> Result<void> {
                 r.usage = v.json();
                 return {};
             }},
        };
        return in.record("Reply", fields);
    }));
    return r;
}

// One entry per element of "data", nullopt where the element has no "b64_json".
struct OpenAiReply {
    std::vector<std::optional<std::string>> data;
    std::optional<Json> usage;
};

Result<OpenAiReply> read_openai_reply(std::string_view body) {
    OpenAiReply r;
    TRY(read_json_text(body, [&](const JsonIn& in) {
        const RecordField fields[] = {
            {"data", FieldRule::Defaulted,
             [&](const JsonIn& v) {
                 return v.list([&](const JsonIn& e) -> Result<void> {
                     std::optional<std::string> b64;
                     const RecordField inner[] = {
                         optional_text_field("b64_json", b64, FieldRule::OptionalDefaulted)};
                     TRY(e.record("Datum", inner));
                     r.data.push_back(std::move(b64));
                     return {};
                 });
             }},
            {"usage", FieldRule::OptionalDefaulted,
             [&](const JsonIn& v) -> Result<void> {
                 r.usage = v.json();
                 return {};
             }},
        };
        return in.record("Reply", fields);
    }));
    return r;
}

// One request and its outcome, without retries. Error messages leave here as they were built;
// generate_image takes the key out of them before they are logged or returned.
ProviderResult<GeneratedImage> image_attempt(const ImageProviderConfig& config,
                                             std::string_view prompt,
                                             const std::shared_ptr<AbortSignal>& abort) {
    const std::string_view provider = provider_of(config.backend);
    const bool openai = config.backend == ImageBackend::OpenAi;
    // Trailing slashes are cut because the paths below begin with one: a base ending in "/v1//"
    // becomes "/v1" and then "/v1/images/generations".
    std::string base = config.base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    HttpRequest req;
    req.method = "POST";
    req.timeouts.total = kImageTimeout;
    req.headers.push_back("Content-Type: application/json");
    Json body;
    if (openai) {
        req.url = base + "/images/generations";
        body = openai_image_request(config, prompt);
        if (config.api_key) req.headers.push_back("Authorization: Bearer " + *config.api_key);
    } else {
        // Gemini takes the model in the path, whereas OpenAI takes it in the body. The configured
        // quality is not sent to Gemini.
        req.url = base + "/models/" + config.model + ":generateContent";
        body = gemini_image_request(prompt);
        if (config.api_key) req.headers.push_back("x-goog-api-key: " + *config.api_key);
    }
    auto text = dump_compact(body);
    if (!text)
        return provider_fail(ProviderErrorKind::Transport,
                             fmt::format("{} request failed: {}", provider, text.error().text()));
    req.body = std::move(*text);
    req.signal = abort;
    auto reply = http_send(req);
    if (!reply)
        return std::unexpected(provider_error_from_transport(provider, reply.error(), false));
    // Read before the status is judged, since both error mappers may pass the wait on to the
    // general mapping.
    const auto retry_after = parse_retry_after(reply->headers);
    // Checked before the status: a body that broke off must reach neither a parser, which would
    // call it a bad reply, nor an error mapper, which searches its text.
    if (reply->body_error) {
        return provider_fail(ProviderErrorKind::Transport,
                             fmt::format("{} request failed: {}", provider, *reply->body_error));
    }
    if (!reply->success()) {
        return std::unexpected(
            openai ? map_openai_image_error(reply->status, reply->body, config.model, retry_after)
                   : map_gemini_image_error(reply->status, reply->body, config.model, retry_after));
    }
    return openai ? parse_openai_image_reply(reply->body) : parse_gemini_image_reply(reply->body);
}

}  // namespace

std::string_view image_backend_name(ImageBackend b) { return kBackendNames[static_cast<int>(b)]; }
std::string_view image_style_name(ImageStyle s) { return kStyleNames[static_cast<int>(s)]; }

// Fills `out` field by field, so a failure can leave it partly changed. The callers here read into
// a fresh object and drop it on failure. Values are not normalized at this point: any text passes
// as model or quality.
Result<void> read_image_settings(const JsonIn& in, ImageSettings& out) {
    const RecordField fields[] = {
        {"backend", FieldRule::Defaulted,
         [&](const JsonIn& v) -> Result<void> {
             out.backend = static_cast<ImageBackend>(TRY(v.variant(kBackendNames)));
             return {};
         }},
        text_field("model", out.model, FieldRule::Defaulted),
        text_field("quality", out.quality, FieldRule::Defaulted),
        {"style", FieldRule::Defaulted,
         [&](const JsonIn& v) -> Result<void> {
             out.style = static_cast<ImageStyle>(TRY(v.variant(kStyleNames)));
             return {};
         }},
    };
    return in.record("ImageSettings", fields);
}

Result<ImageSettings> parse_image_settings(std::string_view text) {
    ImageSettings s;
    TRY(read_json_text(text, [&](const JsonIn& in) { return read_image_settings(in, s); }));
    return s;
}

// Writes the names that read_image_settings reads, so a written object can be read back. A new
// setting has to be added here, in image_settings_text and in the reader.
void write_json(JsonWriter& w, const ImageSettings& s) {
    w.begin_object();
    w.member("backend", image_backend_name(s.backend));
    w.member("model", s.model);
    w.member("quality", s.quality);
    w.member("style", image_style_name(s.style));
    w.end_object();
}

// The text of the settings file: the members of write_json in the same order, but in the indented
// form.
Result<std::string> image_settings_text(const ImageSettings& s) {
    OrderedJson j;
    j["backend"] = image_backend_name(s.backend);
    j["model"] = s.model;
    j["quality"] = s.quality;
    j["style"] = image_style_name(s.style);
    auto text = dump_pretty(j);
    if (!text) return fail("serialize: " + text.error().text());
    return text;
}

// The model loses its outer white space, so a blank one becomes empty, which
// image_provider_defaults takes as the default model. The quality is compared exactly: "high"
// stays, while "High" or "ultra" becomes "medium".
ImageSettings normalize_image_settings(ImageSettings s) {
    s.model = trim_unicode(s.model);
    if (s.quality != "medium" && s.quality != "high" && s.quality != "low") s.quality = "medium";
    return s;
}

// Does not fail: a file that cannot be opened or parsed gives the default settings. One unreadable
// field therefore resets the others too, because the parsed object is taken whole or not at all.
ImageSettings load_image_settings() {
    std::ifstream in(config_dir() / kImageSettingsFile, std::ios::binary);
    ImageSettings s;
    if (in) {
        std::ostringstream ss;
        ss << in.rdbuf();
        if (auto parsed = parse_image_settings(ss.str())) s = std::move(*parsed);
    }
    return normalize_image_settings(std::move(s));
}

// Returns the settings as stored, which can differ from the ones given: a quality of "ultra" comes
// back as "medium". The caller should go on with the returned value.
Result<ImageSettings> save_image_settings(const ImageSettings& settings) {
    ImageSettings s = normalize_image_settings(settings);
    const std::string text = TRY(image_settings_text(s));
    const auto file = config_dir() / kImageSettingsFile;
    auto written = write_file_atomically(file, text, Durability::Plain);
    if (!written) return fail(write_error(file, written.error()));
    return s;
}

// Builds the config for the backend chosen in the settings. A missing or blank key is an error
// that tells the learner where to add one, so no request is made without a key; a failed read of
// the credential store is returned as it is.
Result<ImageProviderConfig> image_provider_defaults(platform::CredentialStore& secrets) {
    const ImageSettings s = load_image_settings();
    const bool openai = s.backend == ImageBackend::OpenAi;
    auto key =
        TRY(platform::keyring_get(secrets, openai ? "provider_key_openai" : "provider_key_gemini"));
    if (!key || trim_unicode(*key).empty()) {
        return fail(fmt::format(
            "No {} API key \u2014 add one in Settings \u2192 AI Providers to generate pictures.",
            provider_of(s.backend)));
    }
    const Endpoints e = endpoints();
    ImageProviderConfig c;
    c.backend = s.backend;
    // Pictures use Gemini's own API; the `gemini` entry of the table is the OpenAI-compatible
    // address and has no ":generateContent" path.
    c.base_url = openai ? e.openai : e.gemini_native;
    c.model = s.model.empty()
                  ? std::string(openai ? kDefaultOpenAiImageModel : kDefaultGeminiImageModel)
                  : s.model;
    c.quality = s.quality;
    c.api_key = std::move(key);
    return c;
}

// Tells the format by the leading bytes and returns the name as a literal. FF D8 FF is "jpg" from
// three bytes on; "png" needs four bytes and "webp" twelve. The size checks stand before the reads
// they guard, so short or empty input gives nullopt.
std::optional<std::string_view> image_format(std::string_view b) {
    // Plain char may be signed, in which case the byte FF would be -1 and not equal 0xFF; the cast
    // prevents that.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() < 3) return std::nullopt;
    if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return "jpg";
    if (b.size() == 3) return std::nullopt;
    if (at(0) == 0x89 && at(1) == 0x50 && at(2) == 0x4E && at(3) == 0x47) return "png";
    // Bytes 4 to 7 are the RIFF size and differ from file to file, so they are skipped. "RIFF"
    // alone is not enough, as other formats such as WAV begin with it.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "webp";
    return std::nullopt;
}

// Asks for one picture, the number parse_openai_image_reply takes. The JPEG asked for here is not
// relied on: the format comes from the returned bytes.
Json openai_image_request(const ImageProviderConfig& config, std::string_view prompt) {
    return Json{{"model", config.model},   {"prompt", prompt},          {"n", 1},
                {"size", "1024x1024"},     {"quality", config.quality}, {"output_format", "jpeg"},
                {"output_compression", 85}};
}

Json gemini_image_request(std::string_view prompt) {
    // Json::array is spelled out because bare braces around name and value pairs build an object,
    // while the API expects lists here. As "TEXT" is among the modalities, text parts can come
    // before the picture.
    return Json{{"contents", Json::array({Json{{"parts", Json::array({Json{{"text", prompt}}})}}})},
                {"generationConfig",
                 Json{{"responseModalities", Json::array({"TEXT", "IMAGE"})},
                      {"imageConfig", Json{{"aspectRatio", "1:1"}, {"imageSize", "1K"}}}}}};
}

// The first element with a "b64_json" decides the result: if its data is bad, the reply fails and
// later elements are not tried.
ProviderResult<GeneratedImage> parse_openai_image_reply(std::string_view body) {
    auto reply = read_openai_reply(body);
    if (!reply) {
        return provider_fail(ProviderErrorKind::BadReply,
                             "OpenAI image reply could not be read: " + reply.error().text());
    }
    if (reply->usage) log_usage("openai", *reply->usage);
    for (const auto& d : reply->data) {
        if (d) return picture_from("OpenAI", *d);
    }
    return provider_fail(ProviderErrorKind::BadReply, "OpenAI returned no image.");
}

// The order of the checks decides the message: a blocked prompt first, then a picture, and the
// finish reason last. A picture therefore wins over any finish reason, and a missing one is
// explained as closely as the reply allows.
ProviderResult<GeneratedImage> parse_gemini_image_reply(std::string_view body) {
    auto reply = read_gemini_reply(body);
    if (!reply) {
        return provider_fail(ProviderErrorKind::BadReply,
                             "Gemini image reply could not be read: " + reply.error().text());
    }
    // Logged before the reply is judged, so a refusal or a reply without a picture leaves its
    // usage in the log too.
    if (reply->usage) log_usage("gemini", *reply->usage);
    if (reply->block_reason && !reply->block_reason->empty() &&
        *reply->block_reason != "BLOCK_REASON_UNSPECIFIED") {
        return std::unexpected(refused("Gemini"));
    }
    for (const auto& c : reply->candidates) {
        if (!c.has_content) continue;
        for (const auto& data : c.inline_data) {
            // Blank data is passed over and the search goes on, through later candidates as well.
            if (data && !trim_unicode(*data).empty()) return picture_from("Gemini", *data);
        }
    }
    // The first candidate speaks for the whole reply. No candidates and no finish reason both give
    // an empty text, which ends in the plain "returned no image" below.
    const std::string reason = reply->candidates.empty()
                                   ? std::string()
                                   : reply->candidates.front().finish_reason.value_or("");
    static constexpr std::string_view kDeclined[] = {
        "SPII",         "SAFETY",           "BLOCKLIST",          "RECITATION",
        "IMAGE_SAFETY", "IMAGE_RECITATION", "PROHIBITED_CONTENT", "IMAGE_PROHIBITED_CONTENT"};
    for (auto r : kDeclined) {
        if (reason == r) return std::unexpected(refused("Gemini"));
    }
    // The model ended without drawing and without naming a policy. This is still Refused, so the
    // same description is not sent again on its own.
    if (reason == "STOP" || reason == "NO_IMAGE" || reason == "IMAGE_OTHER") {
        return provider_fail(
            ProviderErrorKind::Refused,
            "Gemini did not draw a picture for this description. Try rewording it.");
    }
    if (reason.empty())
        return provider_fail(ProviderErrorKind::BadReply, "Gemini returned no image.");
    return provider_fail(ProviderErrorKind::BadReply,
                         fmt::format("Gemini returned no image (finish reason {}).", reason));
}

// Recognizes refusals and unknown models by words in the body and leaves the rest to the general
// mapping. The body is lowered first, so the words searched for must be in lower case.
ProviderError map_openai_image_error(int status, std::string_view body, std::string_view model,
                                     std::optional<std::chrono::seconds> retry_after) {
    const std::string l = ascii_lower(body);
    // 429 is left out so that a rate limit keeps its retry_after through the general mapping,
    // whatever words its body holds.
    if (status >= 400 && status <= 499 && status != 429) {
        // Refusals are tested before the model: a 404 whose body names the safety system is a
        // refusal, not a retired model.
        if (contains(l, "moderation_blocked") || contains(l, "content_policy_violation") ||
            contains(l, "safety system")) {
            return refused("OpenAI");
        }
        if (status == 404 || contains(l, "model_not_found") || contains(l, "does not exist") ||
            contains(l, "invalid model")) {
            return retired_model("OpenAI", model);
        }
    }
    return provider_error_from_status("OpenAI", status, body, retry_after);
}

// The Gemini counterpart. The specific cases come first, since the general mapping at the end
// would give them a less helpful text; they carry no retry_after.
ProviderError map_gemini_image_error(int status, std::string_view body, std::string_view model,
                                     std::optional<std::chrono::seconds> retry_after) {
    const std::string l = ascii_lower(body);
    // A wrong key arrives as status 400 here, so it is told from other bad requests by its text
    // and given the Auth kind.
    if (status == 400 && (contains(l, "api_key_invalid") || contains(l, "api key not valid"))) {
        return ProviderError{
            ProviderErrorKind::Auth,
            "Gemini auth failed \u2014 check your API key in Settings \u2192 AI Providers.",
            std::nullopt};
    }
    if (status == 404 || contains(l, "is not found for api version")) {
        return retired_model("Gemini", model);
    }
    if (status == 400 && contains(l, "response modalit")) {
        return ProviderError{
            ProviderErrorKind::Http,
            fmt::format("The Gemini model \"{}\" cannot draw pictures. Choose an image "
                        "model in Settings \u2192 Pictures, or leave it empty for the "
                        "recommended one.",
                        model),
            std::nullopt};
    }
    // A 429 with "limit: 0" means the key has no quota for the model, so waiting would not help. A
    // 429 with "limit: 10" does not match and goes to the general mapping with its retry_after.
    if ((status == 429 && contains(l, "limit: 0")) ||
        (status == 400 && contains(l, "failed_precondition"))) {
        return ProviderError{
            ProviderErrorKind::Http,
            "Your Gemini key cannot generate pictures \u2014 Google offers image models "
            "only on paid (billing-enabled) keys. Enable billing in Google AI Studio, or "
            "switch the picture provider in Settings \u2192 Pictures.",
            std::nullopt};
    }
    return provider_error_from_status("Gemini", status, body, retry_after);
}

// Repeats image_attempt until it succeeds or retrying ends, and returns the last outcome, so after
// a retry the caller sees the later error.
ProviderResult<GeneratedImage> generate_image(const ImageProviderConfig& config,
                                              std::string_view prompt,
                                              const std::shared_ptr<AbortSignal>& abort) {
    RetryPolicy policy;
    policy.max_retries = 1;
    std::uint32_t attempt = 0;
    for (;;) {
        auto outcome = image_attempt(config, prompt, abort);
        if (outcome) return outcome;
        auto& error = outcome.error();
        // Done before anything else with the error: the returns below and log_retry all use this
        // message, and it may quote text that contains the key.
        error.message = redact_key(std::move(error.message), config.api_key);
        if (error.kind == ProviderErrorKind::Refused) return outcome;
        // Counts the failed attempts, so retry_delay gets 1 after the first failure. No delay from
        // it means the error is final.
        ++attempt;
        const auto delay = retry_delay(error, policy, attempt);
        if (!delay) return outcome;
        // Tested before the retry is logged, so an abort during the attempt leaves no line about a
        // retry that will not happen.
        if (abort && abort->raised()) return outcome;
        log_retry(attempt, *delay, error.message);
        // The wait gets the abort signal too; when it reports true, the loop ends with the error
        // of the attempt before it.
        if (retry_sleep(*delay, abort.get())) return outcome;
    }
}

}  // namespace vellumora::llm

namespace vellumora {

// Gives the settings as sent, without normalizing them; save_image_settings does that. A failure
// carries the reader's text.
std::expected<llm::ImageSettings, std::string> ArgReader<llm::ImageSettings>::read(const Json& v) {
    llm::ImageSettings s;
    auto r = read_json_value(v, [&](const JsonIn& in) { return llm::read_image_settings(in, s); });
    if (!r) return std::unexpected(r.error().text());
    return s;
}

}  // namespace vellumora
