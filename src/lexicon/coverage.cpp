/*
 * Turns an item's stored lemma counts into a coverage report. video_coverage drives the path: it
 * makes sure tokens exist, loads the level setting, the learner's marks and the lexicon, then
 * passes each counted row through classify_lemma and word_status. The resulting records go to
 * build_coverage_report, which sums tokens and fills the level bands. The classifying and
 * reporting steps work only on their arguments; database reads and token building stay in
 * video_coverage and ensure_lemma_tokens.
 */
#include "lexicon/coverage.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "db/settings.hpp"
#include "language/content_lang.hpp"
#include "lexicon/pipeline.hpp"
#include "lexicon/tokens.hpp"

namespace vellumora::lexicon {
namespace {

// Matched exactly and case-sensitively, so an entry takes effect only for a lemma spelled the same
// way.
constexpr std::array<std::string_view, 13> kFillers{"uh",  "um",  "er",  "hm",  "mm",  "eh", "umm",
                                                    "uhh", "erm", "hmm", "mmm", "huh", "mhm"};
constexpr std::array<std::string_view, 7> kInformal{"gonna", "wanna", "gotta", "kinda",
                                                    "gimme", "lemme", "dunno"};
// The order is relied on by band_of: a level of rank r sits at index r - 1, and "none" must stay
// last, at index 6.
constexpr std::array<std::string_view, 7> kBands{"a1", "a2", "b1", "b2", "c1", "c2", "none"};

template <class A>
bool one_of(const A& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::optional<std::string> normalize_level(std::string_view text) {
    if (level_rank(text) == 0) return std::nullopt;
    return ascii_lower(text);
}

// An item that already has tokens returns before the language check and without waiting at the
// gate, so only a first build pays for either.
Result<void> ensure_lemma_tokens(Dictionary& dictionary, const db::DbPool& pool,
                                 std::int64_t video_id) {
    if (TRY(lemma_token_count(pool, video_id)) > 0) return {};
    const auto lang = language::study_lang_for_media(pool, video_id);
    if (lang != "en") return fail("vocab-language-unsupported: " + lang);
    return nlp_gate().run([&]() -> Result<void> {
        // Another request may have built them while this one waited.
        if (TRY(lemma_token_count(pool, video_id)) > 0) return {};
        TRY(local_lemma_tokens(dictionary, pool, video_id));
        return {};
    });
}

// Ranks run from 1 to 6, so the starting 7 loses to any real level. Entries of rank 0 are skipped,
// and on a tie the first entry stays. Entries at b1, a2 and b1 give a2; none with a level gives
// nullopt.
std::optional<std::string> easiest_level(const std::vector<DictEntry>& entries) {
    const DictEntry* best = nullptr;
    int best_rank = 7;
    for (const auto& e : entries) {
        const int r = level_rank(e.cefr);
        if (r > 0 && r < best_rank) {
            best = &e;
            best_rank = r;
        }
    }
    if (!best) return std::nullopt;
    return best->cefr;
}

// Splits at spaces and hyphens and collects the easiest level of each part. A part the lexicon
// lacks, or has without a level, is left out and does not stop the rest, so the result may rest on
// fewer words than the phrase has.
std::optional<std::string> phrase_level(const Lexicon& lex, std::string_view phrase) {
    std::vector<std::string> levels;
    std::string part;
    auto take = [&] {
        // Neighbouring separators, or one at either end, produce empty parts.
        if (part.empty()) return;
        if (auto it = lex.entries.find(part); it != lex.entries.end()) {
            if (auto l = easiest_level(it->second)) levels.push_back(*l);
        }
        part.clear();
    };
    for (char c : phrase) {
        if (c == ' ' || c == '-') {
            take();
        } else {
            part.push_back(c);
        }
    }
    // The last part has no separator after it, so the loop alone would drop it.
    take();
    return level_above_hardest(levels);
}

// The first matching test wins, so the word lists override any dictionary level: "gonna" is
// Informal even if the lexicon grades it. A phrase's own entry comes before a level worked out
// from its parts.
LemmaClass classify_lemma(const Lexicon& lex, const std::string& lemma, bool is_phrase,
                          std::int64_t capitalized, std::int64_t count) {
    if (lemma.find('\'') != std::string::npos) return {LemmaKind::Informal, {}};
    if (one_of(kFillers, lemma)) return {LemmaKind::Filler, {}};
    if (one_of(kInformal, lemma)) return {LemmaKind::Informal, {}};
    if (auto it = lex.entries.find(lemma); it != lex.entries.end()) {
        if (auto l = easiest_level(it->second)) return {LemmaKind::Level, *l};
    }
    if (is_phrase) {
        if (auto l = phrase_level(lex, lemma)) return {LemmaKind::Level, *l};
    }
    // Without a level, a lemma capitalized in more than half its uses is treated as a Filler and
    // so left out of the totals. 3 of 5 (0.6) qualifies, while 1 of 2 (0.5) stays Unlisted. The
    // count test also guards the division.
    if (count > 0 && static_cast<double>(capitalized) / static_cast<double>(count) > 0.5) {
        return {LemmaKind::Filler, {}};
    }
    return {LemmaKind::Unlisted, {}};
}

std::optional<vocabulary::WordState> word_mark_for(
    const std::map<WordKey, vocabulary::WordState>& marks, const std::string& lemma,
    const std::string& pos) {
    if (auto it = marks.find({lemma, pos}); it != marks.end()) return it->second;
    if (auto it = marks.find({lemma, ""}); it != marks.end()) return it->second;
    return std::nullopt;
}

// A learner's mark overrides the class, but the level is still returned so the word lands in its
// band. Without a mark, a level at or below the learner's rank is Known: with rank 3, b1 is Known
// and b2 Unknown. Rank 0 makes every unmarked levelled word Unknown.
std::pair<WordStatus, std::optional<std::string>> word_status(
    const LemmaClass& cls, std::optional<vocabulary::WordState> mark, int learner_rank) {
    std::optional<std::string> level;
    if (cls.kind == LemmaKind::Level) level = cls.level;
    if (mark) {
        switch (*mark) {
            case vocabulary::WordState::Known:
                return {WordStatus::Known, level};
            case vocabulary::WordState::Unknown:
                return {WordStatus::Unknown, level};
            case vocabulary::WordState::Excluded:
                return {WordStatus::Excluded, level};
        }
    }
    switch (cls.kind) {
        case LemmaKind::Informal:
            return {WordStatus::Known, std::nullopt};
        case LemmaKind::Filler:
            return {WordStatus::Excluded, std::nullopt};
        case LemmaKind::Unlisted:
            return {WordStatus::Unknown, std::nullopt};
        case LemmaKind::Level:
            break;
    }
    const int rank = level_rank(cls.level);
    const bool known = rank > 0 && rank <= learner_rank;
    return {known ? WordStatus::Known : WordStatus::Unknown, level};
}

// Excluded tokens stay out of the percentage: 6 known, 2 unknown and 4 excluded tokens give 6 / 8,
// or 75. Bands count records, not tokens.
vocabulary::CoverageReport build_coverage_report(const std::vector<WordRecord>& words,
                                                 const std::optional<std::string>& level) {
    vocabulary::CoverageReport r;
    r.level = level;
    std::array<vocabulary::CoverageBand, 7> bands;
    for (std::size_t i = 0; i < bands.size(); ++i) bands[i].band = std::string(kBands[i]);
    auto band_of = [&](const std::string& l) -> vocabulary::CoverageBand& {
        const int rank = level_rank(l);
        return bands[rank == 0 ? 6 : static_cast<std::size_t>(rank - 1)];
    };
    auto coverage_word = [](const WordRecord& w) {
        return vocabulary::CoverageWord{
            w.lemma, w.pos.empty() ? std::nullopt : std::optional<std::string>(w.pos), w.level,
            w.count, 0};
    };
    for (const auto& w : words) {
        switch (w.status) {
            case WordStatus::Known:
                r.known_tokens += w.count;
                r.total_tokens += w.count;
                // A known word without a level, such as an informal one, adds to the token sums
                // but is neither listed nor banded.
                if (w.level) {
                    r.known.push_back(coverage_word(w));
                    ++band_of(*w.level).known_types;
                }
                break;
            case WordStatus::Unknown:
                r.total_tokens += w.count;
                r.unknown.push_back(coverage_word(w));
                if (w.level) ++band_of(*w.level).unknown_types;
                break;
            case WordStatus::Excluded:
                r.excluded_tokens += w.count;
                break;
        }
    }
    // Most frequent first, then by lemma; records equal in both, such as one lemma under two parts
    // of speech, keep their input order through the stable sort.
    auto order = [](const vocabulary::CoverageWord& a, const vocabulary::CoverageWord& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.lemma < b.lemma;
    };
    std::stable_sort(r.unknown.begin(), r.unknown.end(), order);
    std::stable_sort(r.known.begin(), r.known.end(), order);
    r.bands.assign(bands.begin(), bands.end());
    r.token_pct = r.total_tokens == 0 ? 0.0
                                      : static_cast<double>(r.known_tokens) /
                                            static_cast<double>(r.total_tokens) * 100.0;
    return r;
}

Result<vocabulary::CoverageReport> video_coverage(Dictionary& dictionary, const db::DbPool& pool,
                                                  std::int64_t video_id) {
    // Must precede the count query below, which would otherwise find no rows for an item not yet
    // tokenized.
    TRY(ensure_lemma_tokens(dictionary, pool, video_id));
    const auto setting = TRY(db::app_setting_get(pool, kLevelSetting));
    const int rank = setting ? level_rank(*setting) : 0;
    const auto marks = TRY(word_overrides_map(pool));
    const auto lex = TRY(dictionary.lexicon());
    const auto rows = TRY(lemma_counts_for_video(pool, video_id));
    std::vector<WordRecord> words;
    words.reserve(rows.size());
    for (const auto& row : rows) {
        const auto cls = classify_lemma(*lex, row.lemma, row.is_phrase, row.capitalized, row.count);
        const auto [status, level] =
            word_status(cls, word_mark_for(marks, row.lemma, row.pos), rank);
        words.push_back({row.lemma, row.pos, level, row.count, status});
    }
    return build_coverage_report(words, setting);
}

}  // namespace vellumora::lexicon
