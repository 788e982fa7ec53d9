#pragma once
// The speech-assessment service: scoring one recording against a reference text through its
// short-audio recognition interface, one request per assessment. Also the settings file of
// older versions, "azure_speech.json" in the data folder, which nothing reads any more and every
// start removes.
//
// assess_pronunciation blocks on the network (120 seconds at most): call it from a task.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "practice/cloud_config.hpp"

namespace vellumora::practice {

inline constexpr const char* kLegacyConfigFileName = "azure_speech.json";

// Deletes the file "azure_speech.json" in `data` (a folder of that name is left alone). A missing
// file and every other failure are ignored.
void remove_legacy_azure_config(const std::filesystem::path& data);

inline constexpr HttpTimeouts kAssessmentTimeouts{std::chrono::seconds(10),
                                                  std::chrono::seconds(120)};
inline constexpr std::size_t kMaxAssessmentReplyBytes = 8u << 20;

// Who pays for the request: a proxy token or a subscription key, each with its region.
struct AzureSpeechClient {
    enum class Credential { Token, Key } kind = Credential::Key;
    std::string secret;  // the token or the key
    std::string region;  // as given; trimmed when the address is built
    HttpTimeouts timeouts = kAssessmentTimeouts;
};

[[nodiscard]] AzureSpeechClient azure_client_with_token(std::string token, std::string region);
[[nodiscard]] AzureSpeechClient azure_client_with_key(const AzureSpeechConfig& config);

struct AzureAssessment {
    std::string status;  // "RecognitionStatus", or "Unknown"
    std::optional<std::string> display_text;
    std::optional<float> accuracy_score;
    std::optional<float> fluency_score;
    std::optional<float> completeness_score;
    std::optional<float> pron_score;
    Json raw;  // the whole reply
};

// The "Pronunciation-Assessment" header's value: the Base64 of the compact JSON parameters.
[[nodiscard]] std::string assessment_header_value(std::string_view reference_text);

// "https://{region}.stt.speech.microsoft.com/speech/recognition/conversation/cognitiveservices/v1
// ?language={locale}&format=detailed". The region, trimmed, must be one host-name label ("invalid
// Azure region: {region}") and the locale a language tag ("invalid Azure locale: {locale}").
[[nodiscard]] Result<std::string> assessment_url(std::string_view region, std::string_view locale);

// Sends `wav` (a whole WAV file) for scoring. Errors: the two address texts above (nothing is
// sent), "Azure request: ..." (no reply, or "reply too large" past 8 MiB), "Azure API {status}
// {reason}: {body}" for a status outside 200-299 (also written to standard error after
// "[azure] "), "Azure response parse: ...". A reply with a failed recognition is no error.
[[nodiscard]] Result<AzureAssessment> assess_pronunciation(const AzureSpeechClient& client,
                                                           std::string_view wav,
                                                           std::string_view reference_text,
                                                           std::string_view locale);

// The assessment read from a parsed reply.
[[nodiscard]] AzureAssessment read_assessment(Json reply);

#ifdef VELLUMORA_DEVELOPMENT
// Tests only: the origin ("http://127.0.0.1:PORT") that replaces the service's; "" restores it.
void set_azure_speech_origin_for_tests(std::string origin);
#endif

}  // namespace vellumora::practice
