/*
 * Answers a query with passages from the memory store. Both public searches build an optional
 * predicate text and hand it to one shared routine, which puts the query into English, embeds that
 * text, runs the hybrid query and moves its rows into hits. Trouble with the translation falls
 * back to the original query, while a failed embedding or store query ends the search with its
 * error.
 */
#include "memory/search.hpp"

#include <array>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "llm/chat.hpp"
#include "search/media_search.hpp"
#include "search/text_embed.hpp"

namespace vellumora::memory {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::memory";
// Only these exact names reach the quoted predicate text, so a new source type has to be added
// here before a caller can filter on it.
constexpr std::array<std::string_view, 3> kSourceTypes = {"subtitle_memory", "subtitle_note",
                                                          "study_note"};

Result<std::vector<MemoryHit>> run_search(const SearchInputs& in, const std::string& query,
                                          std::size_t top_k,
                                          const std::optional<std::string>& filter) {
    // The vector and the text given to the store both come from this translated query, so the two
    // parts of the hybrid query ask for the same thing.
    const std::string text = translate_query_to_english(in.secrets, in.models, query);
    const auto vector = TRY(search::embed_text(in.runtime, in.embedder, text));
    // The view points into filter, which must stay alive until the query returns.
    std::optional<std::string_view> predicate;
    if (filter) predicate = *filter;
    auto rows = TRY(search::media_search_query(in.folder, vector, text, top_k, predicate,
                                               in.embedder->spec().max_distance));
    std::vector<MemoryHit> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        out.push_back({std::move(r.id), std::move(r.source_type), r.video_id,
                       std::move(r.video_title), r.start_time, r.end_time, std::move(r.text),
                       r.score});
    }
    return out;
}

}  // namespace

void write_json(JsonWriter& w, const MemoryHit& h) {
    w.begin_object();
    w.member("id", h.id);
    w.member("sourceType", h.source_type);
    w.member("videoId", h.video_id);
    w.member("videoTitle", h.video_title);
    w.member("startTime", h.start_time);
    w.member("endTime", h.end_time);
    w.member("text", h.text);
    w.member("score", f32_for_json(h.score));
    w.end_object();
}

// Decodes to code points first, because the ranges cannot be tested on single UTF-8 bytes. "TV 가"
// returns true at its fourth character, U+AC00.
bool contains_hangul(std::string_view text) {
    for (char32_t c : utf8_to_u32(text)) {
        if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) ||
            (c >= 0x3130 && c <= 0x318F)) {
            return true;
        }
    }
    return false;
}

// For example, " study_note", "other" and "subtitle_note" keep two names and give source_type IN
// ('study_note', 'subtitle_note').
std::optional<std::string> memory_source_filter(
    const std::optional<std::vector<std::string>>& source_types) {
    if (!source_types) return std::nullopt;
    std::vector<std::string> kept;
    for (const auto& given : *source_types) {
        const std::string t = trim_unicode(given);
        for (auto known : kSourceTypes) {
            if (t == known) kept.push_back(t);
        }
    }
    if (kept.empty()) return std::nullopt;
    if (kept.size() == 1) return fmt::format("source_type = '{}'", kept.front());
    std::string list;
    for (const auto& t : kept) {
        if (!list.empty()) list += ", ";
        list += "'" + t + "'";
    }
    return fmt::format("source_type IN ({})", list);
}

std::optional<std::string> with_video_filter(std::optional<std::string> filter,
                                             std::optional<std::int64_t> video_id) {
    if (!video_id) return filter;
    if (!filter) return fmt::format("video_id = {}", *video_id);
    // Either form of the source filter is a single condition, so AND can follow without
    // parentheses: source_type = 'study_note' AND video_id = 7.
    return fmt::format("{} AND video_id = {}", *filter, *video_id);
}

std::string translate_query_to_english(platform::CredentialStore& secrets,
                                       const llm::ModelsFolder& models, const std::string& query) {
    if (!contains_hangul(query)) return query;
    // Shared by the provider and call failures: it logs the error and hands back the original
    // query, so a search can go on without a working model.
    auto failed = [&](const Error& e) {
        logging::warn(kLogTarget, "memory: KO->EN translation failed ({}); using original query",
                      e.text());
        return query;
    };
    auto provider = llm::resolve_active_provider(secrets, models);
    if (!provider) return failed(provider.error());
    const std::vector<llm::WireMessage> messages = {
        {"system", std::string(kTranslatePrompt), std::nullopt, std::nullopt},
        {"user", query, std::nullopt, std::nullopt}};
    llm::ChatRequestOptions options;
    options.max_tokens = 256;
    options.temperature = 0.0f;
    auto reply = llm::chat_completion(*provider, messages, options);
    if (!reply) return failed(reply.error());
    // A reply without content becomes an empty text. Think blocks go before the trim, so a reply
    // that holds nothing else ends in the empty case below and is not embedded.
    const std::string english =
        trim_unicode(llm::strip_think_blocks(*provider, reply->content.value_or("")).answer);
    if (english.empty()) {
        logging::warn(kLogTarget, "memory: KO->EN translation empty; using original query");
        return query;
    }
    logging::debug(kLogTarget, "memory: translated KO query {} -> {}", query, english);
    return english;
}

Result<std::vector<MemoryHit>> search_memory(
    const SearchInputs& in, const std::string& query, std::size_t limit,
    const std::optional<std::vector<std::string>>& source_types) {
    return run_search(in, query, limit, memory_source_filter(source_types));
}

Result<std::vector<MemoryHit>> memory_search(
    const SearchInputs& in, const std::string& query, std::size_t top_k,
    const std::optional<std::vector<std::string>>& source_types,
    std::optional<std::int64_t> video_id) {
    return run_search(in, query, top_k,
                      with_video_filter(memory_source_filter(source_types), video_id));
}

}  // namespace vellumora::memory
