#pragma once
// The memory search: passages of the library (cue windows, notes on single cues, pieces of study
// notes) that answer a query, from the memory store's hybrid query (search/media_search), with a
// Korean query translated to English by the active language model first. The command's form can
// keep to one video; the agent's library tool searches everything.
//
// Blocking: the translation waits for the model, the embedding for the blocking pool. Call from a
// task of the command pool. Keeps nothing between calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "search/vector_db.hpp"

namespace vellumora {
class JsonWriter;
class Runtime;
}  // namespace vellumora

namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct ModelsFolder;
}

namespace vellumora::search {
class Embedder;
}

namespace vellumora::memory {

inline constexpr std::size_t kDefaultTopK = 5;

// The system message of the translation: 149 bytes of UTF-8.
inline constexpr std::string_view kTranslatePrompt =
    "You translate Korean search queries to English. Output ONLY the English translation as a "
    "plain search phrase \u2014 no quotes, no explanation, no notes.";

// One hit: {"id", "sourceType", "videoId", "videoTitle", "startTime", "endTime", "text",
// "score"}, taken over from the hybrid query's row.
struct MemoryHit {
    std::string id;
    std::string source_type;
    std::int64_t video_id = 0;
    std::string video_title;
    double start_time = 0;
    double end_time = 0;
    std::string text;
    float score = 0;
};
void write_json(JsonWriter& w, const MemoryHit& h);

// True when any character lies in U+AC00–U+D7A3, U+1100–U+11FF or U+3130–U+318F.
[[nodiscard]] bool contains_hangul(std::string_view text);

// The source types kept (trimmed, exactly "subtitle_memory", "subtitle_note" or "study_note", in
// the given order, repeats kept) as "source_type = '{}'" or "source_type IN ('{}', '{}')"; none
// without a list or when nothing is kept.
[[nodiscard]] std::optional<std::string> memory_source_filter(
    const std::optional<std::vector<std::string>>& source_types);
// "video_id = {}" alone or after the filter and " AND "; the filter unchanged without a video.
[[nodiscard]] std::optional<std::string> with_video_filter(std::optional<std::string> filter,
                                                           std::optional<std::int64_t> video_id);

// The query in English: unchanged unless it holds Korean script; then the active model's
// translation, or the query again (logged as a warning) when the provider, the call or the
// answer fails.
[[nodiscard]] std::string translate_query_to_english(platform::CredentialStore& secrets,
                                                     const llm::ModelsFolder& models,
                                                     const std::string& query);

// What a search works with.
struct SearchInputs {
    search::vector_db::StoreFolder folder;  // the memory store
    Runtime& runtime;
    std::shared_ptr<search::Embedder> embedder;
    platform::CredentialStore& secrets;
    const llm::ModelsFolder& models;
};

// The agent's search: at most `limit` hits over the source types given, best first. Fails with
// the text of a failed embedding or query.
[[nodiscard]] Result<std::vector<MemoryHit>> search_memory(
    const SearchInputs& in, const std::string& query, std::size_t limit,
    const std::optional<std::vector<std::string>>& source_types);
// The command's search: the same, also kept to one video when given.
[[nodiscard]] Result<std::vector<MemoryHit>> memory_search(
    const SearchInputs& in, const std::string& query, std::size_t top_k,
    const std::optional<std::vector<std::string>>& source_types,
    std::optional<std::int64_t> video_id);

}  // namespace vellumora::memory
