/*
 * Builds one scoring request, sends it and turns the JSON reply into an AzureAssessment.
 * assess_pronunciation takes the address from assessment_url and the parameters from
 * assessment_header_value, then hands the parsed body to read_assessment. The two client makers
 * differ in the credential kind they set, which decides the authorisation header when the request
 * is built. The one piece of shared state is the origin override, which is read and written under
 * its lock.
 */
#include "practice/azure_speech.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <regex>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace vellumora::practice {
namespace {

// Guards origin_override. Readers copy the string out under the lock, so no reference to it is
// held while an address is formatted.
std::mutex origin_lock;
std::string origin_override;  // only ever set by tests of development builds

// The region becomes part of a host name, so only 1 to 63 ASCII letters, digits and inner hyphens
// pass. "westeurope" is accepted; "a.b", "x/y" and "-eu" are refused, since a dot or slash would
// change which host is addressed.
bool is_host_label(std::string_view s) {
    if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
    for (const char c : s) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_locale(std::string_view s) {
    // Compiled once, on first use. "en-US" matches and "en_US" does not. Neither '&' nor '=' can
    // match, so a locale cannot add parameters to the query string.
    static const std::regex pattern("^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$");
    return std::regex_match(s.begin(), s.end(), pattern);
}

// An absent or non-numeric score stays nullopt, so callers can tell "not scored" from a real 0.
std::optional<float> score(const Json* best, const char* name) {
    if (!best) return std::nullopt;
    const auto it = best->find(name);
    if (it == best->end() || !it->is_number()) return std::nullopt;
    return static_cast<float>(it->get<double>());
}

}  // namespace

void remove_legacy_azure_config(const std::filesystem::path& data) {
    (void)::unlink((data / kLegacyConfigFileName).c_str());
}

AzureSpeechClient azure_client_with_token(std::string token, std::string region) {
    return AzureSpeechClient{AzureSpeechClient::Credential::Token, std::move(token),
                             std::move(region)};
}

AzureSpeechClient azure_client_with_key(const AzureSpeechConfig& config) {
    return AzureSpeechClient{AzureSpeechClient::Credential::Key, config.key, config.region};
}

std::string assessment_header_value(std::string_view reference_text) {
    OrderedJson params = OrderedJson::object();
    params["ReferenceText"] = std::string(reference_text);
    params["GradingSystem"] = "HundredMark";
    params["Granularity"] = "Phoneme";
    params["Dimension"] = "Comprehensive";
    params["EnableMiscue"] = true;
    params["PhonemeAlphabet"] = "IPA";
    // Invalid UTF-8 in the reference text is replaced rather than refused.
    return base64_encode(params.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

Result<std::string> assessment_url(std::string_view region, std::string_view locale) {
    // The trimmed label is what gets checked and used, while the error text quotes the region as
    // it was given.
    const std::string label = trim_unicode(region);
    if (!is_host_label(label)) return fail(fmt::format("invalid Azure region: {}", region));
    if (!is_locale(locale)) return fail(fmt::format("invalid Azure locale: {}", locale));
    std::string origin;
    {
        std::scoped_lock lock(origin_lock);
        origin = origin_override;
    }
    // An override replaces just the scheme and host. The region and locale checks above have run
    // by then, so they apply with an override too.
    if (origin.empty()) origin = fmt::format("https://{}.stt.speech.microsoft.com", label);
    return fmt::format(
        "{}/speech/recognition/conversation/cognitiveservices/v1?language={}&format=detailed",
        origin, locale);
}

// Takes the reply by value because it ends up in the result. Missing or wrongly typed members
// leave their defaults, so a reply that is not an object gives status "Unknown", no text and no
// scores.
AzureAssessment read_assessment(Json reply) {
    AzureAssessment a;
    a.status = "Unknown";
    const Json* best = nullptr;
    if (reply.is_object()) {
        const auto nbest = reply.find("NBest");
        // The scores come from the first entry of the list; later candidates are reachable through
        // raw alone.
        if (nbest != reply.end() && nbest->is_array() && !nbest->empty()) best = &nbest->front();
        const auto status = reply.find("RecognitionStatus");
        if (status != reply.end() && status->is_string()) a.status = status->get<std::string>();
        const auto text = reply.find("DisplayText");
        if (text != reply.end() && text->is_string()) a.display_text = text->get<std::string>();
    }
    if (best && best->is_object()) {
        a.accuracy_score = score(best, "AccuracyScore");
        a.fluency_score = score(best, "FluencyScore");
        a.completeness_score = score(best, "CompletenessScore");
        a.pron_score = score(best, "PronScore");
    }
    // This move must stay last: best points into reply, and the scores have to be read before its
    // contents go to raw.
    a.raw = std::move(reply);
    return a;
}

Result<AzureAssessment> assess_pronunciation(const AzureSpeechClient& client, std::string_view wav,
                                             std::string_view reference_text,
                                             std::string_view locale) {
    HttpRequest req;
    req.method = "POST";
    // A bad region or locale returns here, before anything is sent.
    req.url = TRY(assessment_url(client.region, locale));
    req.headers = {
        "Pronunciation-Assessment: " + assessment_header_value(reference_text),
        "Content-Type: audio/wav; codecs=audio/pcm; samplerate=16000",
        "Accept: application/json",
        client.kind == AzureSpeechClient::Credential::Token
            ? bearer_header(client.secret)
            : "Ocp-Apim-Subscription-Key: " + client.secret,
    };
    req.body = std::string(wav);
    req.timeouts = client.timeouts;
    req.max_body_bytes = kMaxAssessmentReplyBytes;
    req.over_limit = OverLimit::Fail;

    auto reply = http_send(req);
    if (!reply) return fail("Azure request: " + reply.error().text());
    // The oversize case is recognised by its exact text, so this format must stay equal to the one
    // the HTTP client writes. Testing it before the status means that an oversized error reply is
    // also reported as too large.
    if (reply->body_error &&
        *reply->body_error == fmt::format("body exceeds {} bytes", kMaxAssessmentReplyBytes)) {
        return fail("Azure request: reply too large");
    }
    // The status is judged before any other body error, so a refusal whose body broke off is still
    // reported with its status code. If the body cannot be read as text, the message ends after
    // the colon.
    if (!reply->success()) {
        const auto text = reply_text(*reply);
        const std::string body = text ? *text : std::string();
        const std::string status =
            fmt::format("{} {}", reply->status, status_reason(reply->status));
        std::fprintf(stderr, "[azure] %s: %s\n", status.c_str(), body.c_str());
        return fail(fmt::format("Azure API {}: {}", status, body));
    }
    // Reached for a successful status whose body did not arrive whole; parsing it would blame the
    // JSON for a transfer problem.
    if (reply->body_error) return fail("Azure request: " + *reply->body_error);
    auto parsed = parse_strict(reply->body);
    if (!parsed) return fail("Azure response parse: " + parsed.error().text());
    return read_assessment(std::move(*parsed));
}

#ifdef VELLUMORA_DEVELOPMENT
void set_azure_speech_origin_for_tests(std::string origin) {
    std::scoped_lock lock(origin_lock);
    origin_override = std::move(origin);
}
#endif

}  // namespace vellumora::practice
