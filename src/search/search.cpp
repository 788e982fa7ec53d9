#include "search/search.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/sqlite.hpp"
#include "notes/notes.hpp"
#include "search/search_index.hpp"

namespace vellumora::search {
namespace {

using db::Statement;

constexpr std::size_t kSnippetContext = 30;
constexpr std::size_t kSnippetFallback = 80;
constexpr std::size_t kTitleOnlyPreview = 60;

// The query as stored HTML escapes it: "&" first, then "<" and ">".
std::string markup_escaped(std::string_view query) {
    std::string escaped;
    for (char c : query) {
        if (c == '&') {
            escaped += "&amp;";
        } else {
            escaped += c;
        }
    }
    std::string out;
    for (char c : escaped) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// With more candidates than this the hits are dense, and the scan in the statement's own order
// reaches its cap sooner than reading and sorting every candidate.
constexpr std::int64_t kNarrowAtMost = 1000;

// The trigram query that finds, in either index, every row a statement over its texts can
// match: the plain pattern's pieces in any indexed text, or the markup pattern's. One query per
// index serves all its statements, each of which tests its own columns. None when either pattern
// has no piece to look up.
std::optional<std::string> narrowing_match(std::string_view query, std::string_view escaped) {
    const auto plain = trigram_query(query);
    const auto markup = trigram_query(escaped);
    if (!plain || !markup) return std::nullopt;
    if (*plain == *markup) return plain;
    return "(" + *plain + ") OR (" + *markup + ")";
}

// The ids `sql` answers, at most kNarrowAtMost + 1 of them (its last parameter), after `match`
// (the first) when given.
Result<std::vector<std::int64_t>> ids_of(db::Connection& conn, std::string_view sql,
                                         const std::string* match = nullptr) {
    auto st = TRY(conn.prepare_cached(sql));
    if (match) {
        TRY(st->bind_all(*match, kNarrowAtMost + 1));
    } else {
        TRY(st->bind_all(kNarrowAtMost + 1));
    }
    std::vector<std::int64_t> ids;
    while (TRY(st->step())) ids.push_back(st->get<std::int64_t>(0));
    return ids;
}

// The candidates of a narrowed statement, the index's matches and the rows changed since it last
// caught up, as the JSON array the statement reads them from; none when there are more than
// kNarrowAtMost of them.
Result<std::optional<std::string>> candidates(db::Connection& conn, std::string_view matches_sql,
                                              const std::string& match,
                                              const std::vector<std::int64_t>& changed) {
    constexpr auto kMost = static_cast<std::size_t>(kNarrowAtMost);
    if (changed.size() > kMost) return std::nullopt;
    const auto found = TRY(ids_of(conn, matches_sql, &match));
    if (found.size() + changed.size() > kMost) return std::nullopt;
    std::string json(1, '[');
    for (const auto* list : {&found, &changed}) {
        for (const auto id : *list) {
            if (json.size() > 1) json += ',';
            json += std::to_string(id);
        }
    }
    json += ']';
    return json;
}

// The statements of the texts the trigram indexes cover, once as the scan and once narrowed to
// the index's candidates (its matches and the rows changed since it last caught up). The
// narrowed ones keep the scan's own LIKE tests, order and limit, and break ties of the order by
// id as the scan's index order does, so both answer the same rows in the same order.
constexpr std::string_view kCueScan =
    "SELECT s.id, s.video_id, v.title, s.start_time, s.text, s.text_secondary FROM subtitles s "
    "JOIN videos v ON v.id = s.video_id WHERE s.text LIKE ?1 COLLATE NOCASE OR (s.text_secondary "
    "IS NOT NULL AND s.text_secondary LIKE ?1 COLLATE NOCASE) ORDER BY s.video_id, s.start_time "
    "LIMIT ?2";
constexpr std::string_view kCueIndexed =
    "SELECT s.id, s.video_id, v.title, s.start_time, s.text, s.text_secondary FROM subtitles s "
    "JOIN videos v ON v.id = s.video_id WHERE s.id IN (SELECT value FROM json_each(?3)) AND "
    "(s.text LIKE ?1 COLLATE NOCASE OR (s.text_secondary IS NOT NULL AND s.text_secondary LIKE ?1 "
    "COLLATE NOCASE)) ORDER BY s.video_id, s.start_time, s.id LIMIT ?2";
constexpr std::string_view kCueNoteScan =
    "SELECT s.id, s.video_id, v.title, s.start_time, s.note FROM subtitles s JOIN videos v ON v.id "
    "= s.video_id WHERE (s.note LIKE ?1 COLLATE NOCASE OR s.note LIKE ?3 COLLATE NOCASE) AND "
    "s.note != '' ORDER BY s.video_id, s.start_time LIMIT ?2";
constexpr std::string_view kCueNoteIndexed =
    "SELECT s.id, s.video_id, v.title, s.start_time, s.note FROM subtitles s JOIN videos v ON v.id "
    "= s.video_id WHERE s.id IN (SELECT value FROM json_each(?4)) AND (s.note LIKE ?1 COLLATE "
    "NOCASE OR s.note LIKE ?3 COLLATE NOCASE) AND s.note != '' ORDER BY s.video_id, s.start_time, "
    "s.id LIMIT ?2";
constexpr std::string_view kNoteScan =
    "SELECT n.id, n.video_id, n.title, v.title, v.path, n.body FROM notes n LEFT JOIN videos v ON "
    "v.id = n.video_id WHERE n.deleted_at IS NULL AND (n.body LIKE ?1 COLLATE NOCASE OR n.body "
    "LIKE ?2 COLLATE NOCASE OR (n.video_id IS NULL AND n.title LIKE ?1 COLLATE NOCASE)) ORDER BY "
    "n.updated_at DESC";
constexpr std::string_view kNoteIndexed =
    "SELECT n.id, n.video_id, n.title, v.title, v.path, n.body FROM notes n LEFT JOIN videos v ON "
    "v.id = n.video_id WHERE n.id IN (SELECT value FROM json_each(?3)) AND n.deleted_at IS NULL "
    "AND (n.body LIKE ?1 COLLATE NOCASE OR n.body LIKE ?2 COLLATE NOCASE OR (n.video_id IS NULL "
    "AND n.title LIKE ?1 COLLATE NOCASE)) ORDER BY n.updated_at DESC, n.id";
// The index's matches of ?1, at most ?2 rows; the rows changed since it caught up and those
// above its mark (added since), at most ?1.
constexpr std::string_view kCueMatches =
    "SELECT rowid FROM search_cue_index WHERE search_cue_index MATCH ?1 LIMIT ?2";
constexpr std::string_view kCueChanged =
    "SELECT id FROM search_cue_changes UNION ALL SELECT id FROM subtitles WHERE id > (SELECT high "
    "FROM search_cue_index_mark) LIMIT ?1";
constexpr std::string_view kNoteMatches =
    "SELECT rowid FROM search_note_index WHERE search_note_index MATCH ?1 LIMIT ?2";
constexpr std::string_view kNoteChanged =
    "SELECT id FROM search_note_changes UNION ALL SELECT id FROM notes WHERE id > (SELECT high "
    "FROM search_note_index_mark) LIMIT ?1";

std::optional<std::size_t> find_chars(const std::u32string& hay, const std::u32string& needle) {
    if (needle.empty() || needle.size() > hay.size()) return std::nullopt;
    const auto at = hay.find(needle);
    if (at == std::u32string::npos) return std::nullopt;
    return at;
}

std::string cue_line(const std::string& title, double start) {
    return title + " \xC2\xB7 " + format_cue_time(start);
}

// A hit on a cue from a row that starts (id, video_id, title, start_time): it names the item and
// the moment, and seeks there.
Result<SearchHit> cue_hit(const Statement& st, std::string kind, std::string primary) {
    SearchHit h;
    h.kind = std::move(kind);
    h.primary = std::move(primary);
    const double start = st.get<double>(3);
    h.secondary = cue_line(TRY(st.get_checked<std::string>(2)), start);
    h.video_id = st.get<std::int64_t>(1);
    h.subtitle_id = st.get<std::int64_t>(0);
    h.seek_secs = start;
    return h;
}

}  // namespace

void write_json(JsonWriter& w, const SearchHit& h) {
    w.begin_object();
    w.member("kind", h.kind);
    w.member("primary", h.primary);
    w.member("secondary", h.secondary);
    w.member("snippet", h.snippet);
    w.member("video_id", h.video_id);
    w.member("subtitle_id", h.subtitle_id);
    w.key("seek_secs");
    if (h.seek_secs && std::isfinite(*h.seek_secs)) {
        w.real(*h.seek_secs);
    } else {
        w.null();
    }
    w.member("speaker_id", h.speaker_id);
    w.member("note_id", h.note_id);
    w.end_object();
}

std::string search_snippet(std::u32string_view text, std::size_t n) {
    return u32_to_utf8(text.substr(0, std::min(n, text.size())));
}

std::string make_snippet(std::string_view text, std::string_view query) {
    const std::u32string lowered = utf8_to_u32(to_lower_unicode(text));
    const std::u32string lowered_query = utf8_to_u32(to_lower_unicode(query));
    const std::u32string chars = utf8_to_u32(text);
    const auto p = find_chars(lowered, lowered_query);
    if (!p) return search_snippet(chars, kSnippetFallback);
    const std::size_t n = utf8_to_u32(query).size();
    // Lower-casing can change the number of characters, so the match found in the lower-cased
    // text is mapped onto the text as given and the window kept inside it.
    std::size_t start = *p >= kSnippetContext ? *p - kSnippetContext : 0;
    std::size_t end = std::min(chars.size(), *p + n + kSnippetContext);
    start = std::min(start, chars.size());
    end = std::max(end, start);
    std::string out;
    if (start > 0) out += "\xE2\x80\xA6";
    out += u32_to_utf8(std::u32string_view(chars).substr(start, end - start));
    if (end < chars.size()) out += "\xE2\x80\xA6";
    return out;
}

bool contains_ignoring_case(std::string_view text, std::string_view query) {
    return find_chars(utf8_to_u32(to_lower_unicode(text)), utf8_to_u32(to_lower_unicode(query)))
        .has_value();
}

bool contains_lowered(std::string_view lowered_query, std::string_view text) {
    return to_lower_unicode(text).find(lowered_query) != std::string::npos;
}

std::string format_cue_time(double seconds) {
    const std::uint64_t whole =
        seconds >= 0 && std::isfinite(seconds) ? static_cast<std::uint64_t>(seconds) : 0;
    if (whole < 3600) return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
    return fmt::format("{:02}:{:02}:{:02}", whole / 3600, (whole / 60) % 60, whole % 60);
}

std::string format_library_hits(const std::vector<LibraryHit>& hits) {
    std::string out;
    for (const auto& h : hits) {
        std::string label = h.source_type;
        if (label == "study_note") label = "study note";
        if (label == "subtitle_note") label = "note";
        if (!out.empty()) out += '\n';
        if (h.start_time > 0 && h.start_time < 9999999) {
            const auto whole = static_cast<std::uint64_t>(h.start_time);
            out += fmt::format("[{}] {} @{:02}:{:02} \xE2\x80\x94 {}", label, h.title, whole / 60,
                               whole % 60, h.text);
        } else {
            out += fmt::format("[{}] {} \xE2\x80\x94 {}", label, h.title, h.text);
        }
    }
    return out;
}

Result<std::vector<SearchHit>> run_global_search(db::Connection& conn, std::string_view query,
                                                 std::size_t limit) {
    std::string plain(1, '%');
    plain.append(query);
    plain += '%';
    const std::string escaped = markup_escaped(query);
    const std::string markup = "%" + escaped + "%";
    const auto cap = static_cast<std::int64_t>(kSearchPerKind);
    std::vector<SearchHit> hits;
    // One snapshot for every statement (and one read lock instead of one per statement).
    std::optional<db::Transaction> snapshot;
    if (!conn.in_transaction()) {
        snapshot.emplace(TRY(db::Transaction::begin(conn, db::Transaction::Mode::Deferred)));
    }
    // The narrowed statements' candidates; none where a statement scans.
    std::optional<std::string> cue_ids, note_ids;
    if (TRY(search_index_ready(conn))) {
        if (const auto match = narrowing_match(query, escaped)) {
            cue_ids = TRY(candidates(conn, kCueMatches, *match, TRY(ids_of(conn, kCueChanged))));
            note_ids = TRY(candidates(conn, kNoteMatches, *match, TRY(ids_of(conn, kNoteChanged))));
        }
    }

    {
        auto st = TRY(conn.prepare_cached(
            "SELECT id, title FROM videos WHERE title LIKE ?1 COLLATE NOCASE AND kind = 'media' "
            "ORDER BY created_at DESC LIMIT ?2"));
        TRY(st->bind_all(plain, cap));
        while (TRY(st->step())) {
            SearchHit h;
            h.kind = "video";
            h.primary = TRY(st->get_checked<std::string>(1));
            h.video_id = st->get<std::int64_t>(0);
            hits.push_back(std::move(h));
        }
    }
    {
        auto st = TRY(conn.prepare_cached(cue_ids ? kCueIndexed : kCueScan));
        TRY(st->bind_all(plain, cap));
        if (cue_ids) TRY(st->bind(3, *cue_ids));
        while (TRY(st->step())) {
            const std::string text = TRY(st->get_checked<std::string>(4));
            const auto second = st->get<std::optional<std::string>>(5);
            const bool use_second = second && contains_ignoring_case(*second, query) &&
                                    !contains_ignoring_case(text, query);
            hits.push_back(
                TRY(cue_hit(*st, "subtitle", make_snippet(use_second ? *second : text, query))));
        }
    }
    {
        auto st = TRY(conn.prepare_cached(cue_ids ? kCueNoteIndexed : kCueNoteScan));
        TRY(st->bind_all(plain, cap, markup));
        if (cue_ids) TRY(st->bind(4, *cue_ids));
        while (TRY(st->step())) {
            hits.push_back(TRY(
                cue_hit(*st, "note",
                        make_snippet(notes::strip_html_tags(TRY(st->get_checked<std::string>(4))),
                                     query))));
        }
    }
    {
        auto st = TRY(conn.prepare_cached(note_ids ? kNoteIndexed : kNoteScan));
        TRY(st->bind_all(plain, markup));
        if (note_ids) TRY(st->bind(3, *note_ids));
        const std::string lowered_query = to_lower_unicode(query);
        std::size_t kept = 0;
        while (kept < kSearchPerKind && TRY(st->step())) {
            const auto own_title = st->get<std::optional<std::string>>(2);
            const auto video = st->get<std::optional<std::int64_t>>(1);
            const std::string title =
                notes::note_list_title(own_title, st->get<std::optional<std::string>>(3),
                                       st->get<std::optional<std::string>>(4));
            const std::string text = notes::strip_html_tags(TRY(st->get_checked<std::string>(5)));
            SearchHit h;
            h.kind = "study_note";
            if (to_lower_unicode(text).find(lowered_query) != std::string::npos) {
                h.primary = make_snippet(text, query);
                h.secondary = title;
            } else if (!video && own_title && contains_lowered(lowered_query, *own_title)) {
                const std::string trimmed = trim_unicode(text);
                if (trimmed.empty()) {
                    h.primary = title;
                } else {
                    h.primary = search_snippet(utf8_to_u32(trimmed), kTitleOnlyPreview);
                    h.secondary = title;
                }
            } else {
                continue;  // the match lay only in the markup
            }
            h.video_id = video;
            h.note_id = st->get<std::int64_t>(0);
            hits.push_back(std::move(h));
            ++kept;
        }
    }
    {
        auto st = TRY(conn.prepare_cached(
            "SELECT vc.media_id, COALESCE(NULLIF(v.title, ''), vc.source_title), vc.target_word, "
            "vc.sentence, vc.start_ms FROM vocab_cards vc LEFT JOIN videos v ON v.id = "
            "vc.media_id WHERE vc.target_word LIKE ?1 COLLATE NOCASE OR vc.sentence LIKE ?1 "
            "COLLATE NOCASE OR vc.surface_form LIKE ?1 COLLATE NOCASE ORDER BY vc.created_at DESC "
            "LIMIT ?2"));
        TRY(st->bind_all(plain, cap));
        while (TRY(st->step())) {
            SearchHit h;
            h.kind = "vocab";
            h.primary = TRY(st->get_checked<std::string>(2));
            h.secondary = st->get<std::optional<std::string>>(1);
            h.snippet = make_snippet(TRY(st->get_checked<std::string>(3)), query);
            h.video_id = st->get<std::int64_t>(0);
            h.seek_secs = static_cast<double>(st->get<std::int64_t>(4)) / 1000.0;
            hits.push_back(std::move(h));
        }
    }
    {
        auto st = TRY(conn.prepare_cached(
            "SELECT id, name, role FROM speakers WHERE name LIKE ?1 COLLATE NOCASE AND "
            "auto_generated = 0 ORDER BY name LIMIT ?2"));
        TRY(st->bind_all(plain, cap));
        while (TRY(st->step())) {
            SearchHit h;
            h.kind = "speaker";
            h.primary = TRY(st->get_checked<std::string>(1));
            h.secondary = TRY(st->get_checked<std::string>(2));
            h.speaker_id = TRY(st->get_checked<std::string>(0));
            hits.push_back(std::move(h));
        }
    }
    if (snapshot) TRY(snapshot->commit());
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

}  // namespace vellumora::search
