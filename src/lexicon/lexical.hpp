#pragma once
// The lexical analysis run of a media item: the cloud lexical service when the learner is signed
// in and its address is known, else, or when the service fails, the local pipeline. The records
// exchanged with the service and the run's status for the page live here too.
//
// The service gets at most 500 cues a request, one request at a time; every request has a
// connect limit of 10 s and a total limit of 60 s, so a stalled service ends in the local
// pipeline instead of holding the run. Safe from any thread; call it from a task (it blocks on
// the network).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/http_client.hpp"
#include "core/json_writer.hpp"
#include "core/result.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/tokens.hpp"

namespace vellumora::cloud {
class CloudState;
}

namespace vellumora::db {
class DbPool;
}
namespace vellumora::media {
struct Subtitle;
}

namespace vellumora::lexicon {

inline constexpr std::size_t kCuesPerRequest = 500;
inline constexpr std::string_view kLexicalPath = "/v1/lexical-analyses";

// {id, text, start_ms}; id written as null when absent.
struct NlpCue {
    std::optional<std::int64_t> id;
    std::string text;
    std::int64_t start_ms = 0;
};
// {"language": ..., "sentences": [...]}.
[[nodiscard]] std::string nlp_request_json(std::string_view language,
                                           const std::vector<NlpCue>& sentences);
[[nodiscard]] std::vector<NlpCue> nlp_cues_from_subtitles(const std::vector<media::Subtitle>& cues);

struct LexItem {
    std::optional<std::int64_t> subtitle_id;
    std::string lemma;
    std::string pos;
    std::string kind;
    std::string surface;
    std::int64_t start_ms = 0;
};
// The reply {"items": [...]} (or [items]); one malformed item fails the whole reply.
[[nodiscard]] Result<std::vector<LexItem>> read_lexical_response(std::string_view body);

enum class DegradedReason { Offline, NotConfigured, NotSignedIn, Auth, ApiError };
[[nodiscard]] std::string_view degraded_reason_text(DegradedReason r);   // "offline", ...
[[nodiscard]] std::string_view degraded_reason_debug(DegradedReason r);  // "Offline", ...

// {source, token_count, degraded_reason, detail}; null for an absent reason or detail.
struct NlpStatus {
    std::string source;  // "spacy" or "local"
    std::uint64_t token_count = 0;
    std::optional<DegradedReason> degraded_reason;
    std::optional<std::string> detail;
};
void write_json(JsonWriter& w, const NlpStatus& s);

struct LexicalTransport {
    std::string text;
};
struct LexicalHttp {
    int status = 0;
    std::string body;
};
struct LexicalParse {
    std::string text;
};
using LexicalError = std::variant<LexicalTransport, LexicalHttp, LexicalParse>;
// "transport: …", "{status}: {body}", "parse: …".
[[nodiscard]] std::string lexical_error_text(const LexicalError& e);

// Both present and not blank after trimming.
[[nodiscard]] bool remote_lexical_configured(const std::optional<std::string>& token,
                                             const std::optional<std::string>& base_url);

struct LexicalClient {
    std::string base_url;  // every trailing "/" removed
    std::string token;
    HttpTimeouts timeouts{std::chrono::seconds(10), std::chrono::seconds(60)};
};
[[nodiscard]] LexicalClient new_lexical_client(std::string_view base_url, std::string token);

// The items of every chunk of `cues`, in order; the first failing chunk fails all.
[[nodiscard]] std::variant<std::vector<LexItem>, LexicalError> analyse_remote(
    const LexicalClient& client, const std::vector<NlpCue>& cues);

// The lemma tokens of the reply (source "spacy"), each lemma corrected by restore_silent_e with
// the Lexicon's words when there is one.
[[nodiscard]] std::vector<LemmaToken> lemma_tokens_from_remote(const std::vector<LexItem>& items,
                                                               const Lexicon* lex);

// What the run needs from outside: the data folder's dictionary, and the lexical address (none
// when the cloud's endpoint is unknown). Tests pass their own timeouts.
struct NlpRunContext {
    std::shared_ptr<Dictionary> dictionary;
    std::optional<std::string> lexical_base_url;
    HttpTimeouts timeouts{std::chrono::seconds(10), std::chrono::seconds(60)};
};
// The lexical address as the cloud area resolves it (LEXICAL_API_BASE_URL, else the endpoint's).
[[nodiscard]] std::optional<std::string> resolve_lexical_base_url(cloud::CloudState& cloud);

// The whole run (`vocab_run_nlp`).
[[nodiscard]] Result<NlpStatus> run_nlp(const NlpRunContext& ctx, const db::DbPool& pool,
                                        std::int64_t video_id,
                                        const std::optional<std::string>& access_token);

}  // namespace vellumora::lexicon
