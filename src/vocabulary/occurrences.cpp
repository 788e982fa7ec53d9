#include "vocabulary/occurrences.hpp"

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/text.hpp"
#include "db/sqlite.hpp"
#include "language/content_lang.hpp"

namespace vellumora::vocabulary {

using db::Connection;
using db::Statement;

namespace {

using FeatureMap = std::map<std::string, std::string>;

struct Reading {
    std::string pos;
    std::string form;
};

// Length in bytes of the UTF-8 white-space character at the start (or end) of `s`, 0 if none.
std::size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
    char32_t cp = 0;
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || len > s.size()) return 0;
    cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return is_unicode_space(cp) ? len : 0;
}

std::size_t trailing_space(std::string_view s) {
    for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
        const auto b = static_cast<unsigned char>(s[s.size() - len]);
        if ((b & 0xC0) == 0x80) continue;
        return leading_space(s.substr(s.size() - len)) == len ? len : 0;
    }
    return 0;
}

std::string trim_lower(std::string_view s) {
    while (std::size_t n = leading_space(s)) s.remove_prefix(n);
    while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
    std::string out(s);
    // The allowed keys are ASCII, so folding ASCII letters decides every match that full
    // Unicode lower-casing would.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

bool allowed_reading(const Reading& r) {
    static const std::array<std::pair<std::string_view, std::string_view>, 20> kAllowed{{
        {"noun", "singular"},           {"noun", "plural"},
        {"noun", "possessive"},         {"verb", "base"},
        {"verb", "third_person"},       {"verb", "past"},
        {"verb", "past_participle"},    {"verb", "gerund_participle"},
        {"adjective", "base"},          {"adjective", "comparative"},
        {"adjective", "superlative"},   {"adverb", "base"},
        {"adverb", "comparative"},      {"adverb", "superlative"},
        {"pronoun", "invariable"},      {"determiner", "invariable"},
        {"preposition", "invariable"},  {"conjunction", "invariable"},
        {"interjection", "invariable"}, {"phrase", "invariable"},
    }};
    for (const auto& [pos, form] : kAllowed) {
        if (r.pos == pos && r.form == form) return true;
    }
    return false;
}

// One stored reading: {"pos": text, "form": text} (other keys skipped) or ["pos", "form"].
std::optional<Reading> read_reading(const Json& v) {
    if (v.is_object()) {
        auto pos = v.find("pos");
        auto form = v.find("form");
        if (pos == v.end() || form == v.end() || !pos->is_string() || !form->is_string())
            return std::nullopt;
        return Reading{pos->get<std::string>(), form->get<std::string>()};
    }
    if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string()) {
        return Reading{v[0].get<std::string>(), v[1].get<std::string>()};
    }
    return std::nullopt;
}

// A card's stored grammar readings, normalised: lower-cased and trimmed, allowed pairs only,
// without repeats, at most two. Absent, blank or unreadable text gives none.
std::vector<Reading> normalize_grammar(const std::optional<std::string>& text) {
    if (!text) return {};
    auto parsed = parse_strict(*text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<Reading> raw;
    for (const auto& e : *parsed) {
        auto r = read_reading(e);
        if (!r) return {};
        raw.push_back(std::move(*r));
    }
    std::vector<Reading> out;
    for (auto& r : raw) {
        Reading n{trim_lower(r.pos), trim_lower(r.form)};
        if (!allowed_reading(n)) continue;
        bool seen = false;
        for (const auto& k : out) seen = seen || (k.pos == n.pos && k.form == n.form);
        if (!seen) out.push_back(std::move(n));
    }
    if (out.size() > 2) out.resize(2);
    return out;
}

std::optional<FeatureMap> grammar_label_features(const Reading& r) {
    const auto& p = r.pos;
    const auto& f = r.form;
    if (p == "noun") {
        if (f == "plural") return FeatureMap{{"Number", "Plur"}};
        if (f == "singular") return FeatureMap{{"Number", "Sing"}};
        if (f == "possessive") return FeatureMap{{"Case", "Gen"}};
    } else if (p == "verb") {
        if (f == "base") return FeatureMap{};
        if (f == "past") return FeatureMap{{"Mood", "Ind"}, {"Tense", "Past"}, {"VerbForm", "Fin"}};
        if (f == "third_person") {
            return FeatureMap{{"Mood", "Ind"},
                              {"Tense", "Pres"},
                              {"Person", "3"},
                              {"Number", "Sing"},
                              {"VerbForm", "Fin"}};
        }
        if (f == "past_participle") return FeatureMap{{"Tense", "Past"}, {"VerbForm", "Part"}};
        if (f == "gerund_participle") return FeatureMap{{"VerbForm", "Ger"}};
    } else if (p == "adjective" || p == "adverb") {
        if (f == "base") return FeatureMap{{"Degree", "Pos"}};
        if (f == "comparative") return FeatureMap{{"Degree", "Cmp"}};
        if (f == "superlative") return FeatureMap{{"Degree", "Sup"}};
    } else if (p == "phrase" || p == "pronoun" || p == "determiner" || p == "preposition" ||
               p == "conjunction" || p == "interjection") {
        if (f == "invariable") return FeatureMap{};
    }
    return std::nullopt;
}

// Features follow from the grammar only when the card has exactly one reading.
std::optional<FeatureMap> features_from_grammar(const std::optional<std::string>& grammar) {
    auto readings = normalize_grammar(grammar);
    if (readings.size() != 1) return std::nullopt;
    return grammar_label_features(readings.front());
}

std::string features_json(const FeatureMap& m) {
    Json j = Json::object();
    for (const auto& [k, v] : m) j[k] = v;
    return j.dump();
}

struct CardRow {
    std::int64_t media_id, subtitle_id;
    std::optional<std::string> source_title;
    std::string sentence, surface_form;
    std::int64_t target_start, target_end, start_ms, end_ms;
    std::optional<std::string> origin_job_id;
    std::int64_t created_at;
};

}  // namespace

Result<void> sync_primary_occurrence(Connection& conn, std::string_view card_id) {
    CardRow card;
    {
        auto st = TRY(conn.prepare_cached(
            "SELECT media_id, subtitle_id, source_title, sentence, surface_form, target_start, "
            "target_end, "
            "start_ms, end_ms, origin_job_id, created_at FROM vocab_cards WHERE card_id = ?1"));
        TRY(st->bind_all(card_id));
        if (!TRY(st->step())) return {};
        card = CardRow{st->get<std::int64_t>(0),
                       st->get<std::int64_t>(1),
                       st->get<std::optional<std::string>>(2),
                       st->get<std::string>(3),
                       st->get<std::string>(4),
                       st->get<std::int64_t>(5),
                       st->get<std::int64_t>(6),
                       st->get<std::int64_t>(7),
                       st->get<std::int64_t>(8),
                       st->get<std::optional<std::string>>(9),
                       st->get<std::int64_t>(10)};
    }

    std::optional<std::int64_t> occurrence_id;
    bool changed = false;
    {
        auto st =
            TRY(conn.prepare_cached("SELECT id, sentence, surface FROM vocab_occurrences WHERE "
                                    "card_id = ?1 AND is_primary = 1"));
        TRY(st->bind_all(card_id));
        if (TRY(st->step())) {
            occurrence_id = st->get<std::int64_t>(0);
            changed = card.sentence != st->get<std::string>(1) ||
                      card.surface_form != st->get<std::string>(2);
        }
    }

    if (occurrence_id) {
        TRY(
            conn.execute("UPDATE vocab_occurrences SET sentence = ?1, surface = ?2, span_start = "
                         "?3, span_end = ?4, "
                         "features = CASE WHEN ?5 THEN NULL ELSE features END WHERE id = ?6",
                         card.sentence, card.surface_form, card.target_start, card.target_end,
                         changed, *occurrence_id));
        return {};
    }
    TRY(conn.execute(
        "INSERT INTO vocab_occurrences (card_id, media_id, subtitle_id, source_title, sentence, "
        "surface, "
        "span_start, span_end, start_ms, end_ms, is_primary, origin_job_id, created_at) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,1,?11,?12)",
        card_id, card.media_id, card.subtitle_id, card.source_title, card.sentence,
        card.surface_form, card.target_start, card.target_end, card.start_ms, card.end_ms,
        card.origin_job_id, card.created_at));
    return {};
}

Result<BackfillReport> backfill_primary_occurrences(Connection& conn) {
    BackfillReport report;

    auto missing = TRY(conn.query_rows(
        "SELECT card_id FROM vocab_cards c WHERE NOT EXISTS (SELECT 1 FROM vocab_occurrences o "
        "WHERE o.card_id = c.card_id AND o.is_primary = 1)",
        [](const Statement& s) { return s.get<std::string>(0); }));
    for (const auto& id : missing) TRY(sync_primary_occurrence(conn, id));
    report.occurrences_created = static_cast<std::int64_t>(missing.size());

    auto without_features = TRY(conn.query_rows(
        "SELECT o.id, c.grammar FROM vocab_occurrences o JOIN vocab_cards c ON c.card_id = "
        "o.card_id "
        "WHERE o.is_primary = 1 AND o.features IS NULL AND c.grammar IS NOT NULL",
        [](const Statement& s) {
            return std::pair{s.get<std::int64_t>(0), s.get<std::optional<std::string>>(1)};
        }));
    for (const auto& [id, grammar] : without_features) {
        auto features = features_from_grammar(grammar);
        if (!features) continue;
        TRY(conn.execute("UPDATE vocab_occurrences SET features = ?1 WHERE id = ?2",
                         features_json(*features), id));
        ++report.features_mapped;
    }

    struct Unset {
        std::string card_id;
        std::optional<std::string> study_lang, main_track_lang;
    };
    auto unset = TRY(conn.query_rows(
        "SELECT c.card_id, v.study_lang, v.main_track_lang FROM vocab_cards c JOIN videos v ON "
        "v.id = c.media_id "
        "WHERE c.lang IS NULL",
        [](const Statement& s) {
            return Unset{s.get<std::string>(0), s.get<std::optional<std::string>>(1),
                         s.get<std::optional<std::string>>(2)};
        }));
    for (const auto& row : unset) {
        auto lang = language::content_lang_code(row.study_lang);
        if (!lang) lang = language::content_lang_code(row.main_track_lang);
        if (!lang) continue;
        TRY(conn.execute(
            "UPDATE vocab_cards SET lang = ?1, lang_source = 'video' WHERE card_id = ?2", *lang,
            row.card_id));
        ++report.lang_from_video;
    }
    return report;
}

std::string debug_string(const BackfillReport& r) {
    return fmt::format(
        "BackfillReport {{ occurrences_created: {}, features_mapped: {}, lang_from_video: {} }}",
        r.occurrences_created, r.features_mapped, r.lang_from_video);
}

}  // namespace vellumora::vocabulary
