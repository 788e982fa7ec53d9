#pragma once
// Strict readers of the cloud proxy's JSON replies: the service-token replies and the two
// readings of the prosody-endpoint reply. Each takes the whole reply body and reads one record:
// a JSON object whose named members are the record's fields (other members are skipped), or an
// array holding the field values in order. The record must be the whole document.
//
// Errors read like "missing field `token` at line 1 column 13", "invalid type: null, expected a
// string at line 1 column 14", "invalid length 0, expected struct Resp with 1 element at line 1
// column 2", "trailing characters at line 1 column 15", plus every error of parse_strict
// (core/json.hpp), each ending with the line and column where reading stopped.
//
// Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::cloud {

// The general service-token reply: {"token": text}.
struct TtsTokenResp {
    std::string token;
};

// The speech-assessment token reply: {"token": text, "region": text}.
struct SpeechTokenResp {
    std::string token;
    std::string region;
};

[[nodiscard]] Result<TtsTokenResp> parse_tts_token(std::string_view body);
[[nodiscard]] Result<SpeechTokenResp> parse_speech_token(std::string_view body);

// The prosody-endpoint reply read as its "base_url" record and as its "lexical_base_url"
// record: the member's text as sent (not normalised), nullopt when it is missing or null.
[[nodiscard]] Result<std::optional<std::string>> parse_base_url_resp(std::string_view body);
[[nodiscard]] Result<std::optional<std::string>> parse_lexical_url_resp(std::string_view body);

}  // namespace vellumora::cloud
