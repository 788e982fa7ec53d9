/*
 * Turns rows of a SQLite table into an in-memory Lexicon and works out levels and score weights
 * from the level and part-of-speech texts stored there. Both loaders walk the table through one
 * row reader, so they agree on which rows count and how a headword is normalized. Dictionary puts
 * a run-once preparation in front of that loading and shares one finished Lexicon among its
 * callers. The remaining functions keep no state: they rank levels, pick one entry among several,
 * or strip placeholder words from a headword.
 */
#include "lexicon/dictionary.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

#include <sqlite3.h>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/sqlite.hpp"

namespace vellumora::lexicon {
namespace {

namespace fs = std::filesystem;

// Compared with whole white-space pieces after lower-casing and dot cutting, so "sb/sth" needs its
// own item: nothing splits at the slash.
constexpr std::array<std::string_view, 5> kSlotWords{"sb", "sth", "swh", "sb/sth", "sth/sb"};
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Cuts every trailing "…", then every trailing ".".
std::string cut_trailing_dots(std::string s) {
    // The ellipsis goes first so that dots in front of it become the new end: "off.…" gives "off".
    while (s.size() >= kEllipsis.size() && s.ends_with(kEllipsis)) {
        s.resize(s.size() - kEllipsis.size());
    }
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The tokens of a phrase headword: white-space pieces, trailing "…" and "." cut, lower-cased,
// empty pieces dropped.
std::vector<std::string> phrase_tokens(std::string_view w) {
    std::vector<std::string> out;
    for (auto& piece : split_white(w)) {
        auto t = to_lower_unicode(cut_trailing_dots(std::move(piece)));
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

std::vector<std::string> split_white(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    const auto cps = utf8_to_u32(text);
    for (char32_t c : cps) {
        if (is_unicode_space(c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value; clearing it makes the next piece start
            // empty.
            cur.clear();
        } else {
            append_utf8(cur, c);
        }
    }
    // The last piece has no space after it to push it out.
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

namespace {

// Calls `row(word, cefr, pos)` for each row of the table whose three columns are texts, the word
// trimmed and lower-cased and not empty, until it returns false; a stepping error ends the walk
// keeping what was read.
template <class Row>
Result<void> each_dictionary_row(const fs::path& path, Row row) {
    std::error_code ec;
    // With an error code the check does not throw; a path that cannot be examined is reported as
    // missing too.
    if (!fs::exists(path, ec) || ec) {
        return fail("dictionary.db not found at " + path.string());
    }
    auto conn =
        TRY(db::Connection::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    // COALESCE turns a null level or part of speech into an empty text, so such a row passes the
    // type check below; a null word still fails it.
    auto st =
        TRY(conn->prepare("SELECT word, COALESCE(cefr,''), COALESCE(pos,'') FROM dictionary"));
    while (true) {
        auto more = st.step();
        if (!more || !*more) break;
        bool texts = true;
        for (int c = 0; c < 3; ++c) texts = texts && st.column_type(c) == SQLITE_TEXT;
        if (!texts) continue;
        std::string w = to_lower_unicode(trim_unicode(st.get_text(0)));
        if (w.empty()) continue;
        if (!row(std::move(w), st.get_text(1), st.get_text(2))) break;
    }
    return {};
}

// The word arrives trimmed, so a space found here lies inside it. An ellipsis alone is enough:
// "so…" counts as a phrase.
bool is_phrase_headword(std::string_view w) {
    return w.find(' ') != std::string::npos || w.find(kEllipsis) != std::string::npos;
}

}  // namespace

Result<Lexicon> load_lexicon(const fs::path& path) {
    Lexicon lex;
    TRY(each_dictionary_row(path, [&](std::string w, std::string cefr, std::string pos) {
        if (is_phrase_headword(w)) {
            auto tokens = phrase_tokens(w);
            // "so…" leaves the single token "so", and the row is dropped: it enters neither the
            // phrases nor the single words.
            if (tokens.size() < 2) return true;
            lex.phrases.push_back(
                {std::move(w), std::move(tokens), std::move(pos), std::move(cefr)});
            return true;
        }
        // Taken before `pos` is moved into the entry below.
        const auto kind = word_kind_of(pos);
        auto& known = lex.words[w];
        // Rows of the same word merge: a noun row and a verb row leave both bits set.
        known.kinds |= kind;
        if (!cefr.empty()) {
            known.leveled |= kind;
            // A level text that is not a1 to c2 has rank 0, which add_level ignores, yet the kind
            // still counts as leveled and the entry is kept.
            add_level(known, kind, level_rank(cefr));
            lex.entries[w].push_back({std::move(pos), std::move(cefr)});
        }
        return true;
    }));
    return lex;
}

Result<WordSet> load_known_words(const fs::path& path, const WordSet& wanted) {
    WordSet out;
    TRY(each_dictionary_row(path, [&](std::string w, const std::string&, const std::string&) {
        if (!is_phrase_headword(w) && wanted.contains(w)) out.insert(std::move(w));
        // Ends the walk once every wanted word is found; `out` is a set, so repeated headwords do
        // not end it early.
        return out.size() < wanted.size();
    }));
    return out;
}

Dictionary::Dictionary(fs::path data_dir, std::function<void()> prepare)
    : path(std::move(data_dir) / kDictionaryFileName), preparation(std::move(prepare)) {}

void Dictionary::prepare() {
    // Callers arriving during the run block until it ends. The preparation must not call back into
    // this object's readers, since entering the same once_flag again can deadlock.
    std::call_once(prepared, [this] {
        if (preparation) preparation();
        preparation = nullptr;  // what it holds is needed no more
    });
}

const fs::path& Dictionary::ready_file() {
    prepare();
    return path;
}

Result<std::shared_ptr<const Lexicon>> Dictionary::lexicon() {
    prepare();
    {
        std::lock_guard g(lock);
        if (loaded) return loaded;
    }
    // Loaded outside the lock: the table is large, and readers of a loaded one need not wait.
    auto fresh = std::make_shared<const Lexicon>(TRY(load_lexicon(path)));
    std::lock_guard g(lock);
    if (!loaded) loaded = std::move(fresh);  // a caller that set it first wins
    return loaded;
}

int level_rank(std::string_view level) {
    const auto l = ascii_lower(level);
    constexpr std::array<std::string_view, 6> kLevels{"a1", "a2", "b1", "b2", "c1", "c2"};
    for (std::size_t i = 0; i < kLevels.size(); ++i) {
        if (l == kLevels[i]) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string next_level(std::string_view level) {
    const auto l = ascii_lower(level);
    if (l == "a1") return "a2";
    if (l == "a2") return "b1";
    if (l == "b1") return "b2";
    if (l == "b2") return "c1";
    if (l == "c1") return "c2";
    return l;
}

std::optional<std::string> level_above_hardest(const std::vector<std::string>& levels) {
    const std::string* best = nullptr;
    int best_rank = 0;
    for (const auto& l : levels) {
        const int r = level_rank(l);
        // The test for r > 0 keeps unranked texts out, as their 0 would equal the starting rank.
        // From "a2", "x", "b1" the hardest is "b1" and the result "b2".
        if (r > 0 && r >= best_rank) {
            best = &l;
            best_rank = r;
        }
    }
    if (!best) return std::nullopt;
    return next_level(*best);
}

std::optional<std::string> level_from_zipf(double zipf) {
    // Rounding comes before the bounds: 3.49999999 becomes 3.5f and so gives "c1", not "c2".
    const float z = static_cast<float>(zipf);
    if (z >= 2.5f && z < 3.5f) return "c2";
    if (z >= 3.5f && z <= 4.5f) return "c1";
    return std::nullopt;
}

namespace {

bool is_verb_kind(std::string_view p) {
    return p == "verb" || p == "auxiliary verb" || p == "modal verb" || p == "linking verb";
}

// Needs a non-empty list, which both callers check first.
std::optional<DictEntry> fallback_entry(const std::vector<DictEntry>& e) {
    if (e.size() == 1) return e.front();
    // The kind is the outer loop, so its order beats the entries' order: a noun listed before a
    // verb still loses to the verb. Only the exact text "verb" matches here, not "modal verb".
    for (auto want : {"verb", "noun", "adjective", "adverb"}) {
        for (const auto& x : e) {
            if (x.pos == want) return x;
        }
    }
    return e.front();
}

std::optional<DictEntry> wanted_entry(const std::vector<DictEntry>& e, std::string_view w) {
    for (const auto& x : e) {
        if (w == "verb" ? is_verb_kind(x.pos) : x.pos == w) return x;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DictEntry> choose_dictionary_entry(const std::vector<DictEntry>& entries,
                                                 const std::optional<std::string>& wanted) {
    if (entries.empty()) return std::nullopt;
    if (wanted && !wanted->empty()) {
        // A wanted kind that no entry has is no failure; the fallback then chooses.
        if (auto x = wanted_entry(entries, *wanted)) return x;
    }
    return fallback_entry(entries);
}

std::optional<DictEntry> lexicon_lookup(const Lexicon& lex, const std::string& lemma,
                                        std::string_view wanted) {
    auto it = lex.entries.find(lemma);
    if (it == lex.entries.end() || it->second.empty()) return std::nullopt;
    // Any other wanted text, such as "modal verb", goes straight to the fallback even if an entry
    // has it.
    if (wanted == "verb" || wanted == "noun" || wanted == "adjective" || wanted == "adverb") {
        if (auto x = wanted_entry(it->second, wanted)) return x;
    }
    return fallback_entry(it->second);
}

float pos_weight(std::string_view pos) {
    const auto p = ascii_lower(pos);
    if (p == "noun" || p == "verb" || p == "adjective" || p == "phrase") return 1.0f;
    if (p == "adverb") return 0.85f;
    return 0.0f;
}

float cefr_weight(std::string_view level) {
    switch (level_rank(level)) {
        case 2:
            return 0.2f;
        case 3:
            return 0.45f;
        case 4:
            return 0.7f;
        case 5:
            return 0.9f;
        case 6:
            return 1.0f;
        // Rank 1 (a1) shares the zero weight with texts that are no level.
        default:
            return 0.0f;
    }
}

float level_score(std::string_view level, std::string_view pos) {
    // A zero on either side zeroes the score; a b2 adverb gets 0.7 * 0.85 = 0.595.
    return cefr_weight(level) * pos_weight(pos);
}

std::optional<std::string> slot_free_headword(std::string_view headword) {
    std::vector<std::string> kept;
    bool dropped = false;
    for (auto& piece : split_white(headword)) {
        auto t = to_lower_unicode(cut_trailing_dots(std::move(piece)));
        // A piece made only of dots or ellipses counts as a dropped placeholder: "so … that" gives
        // "so that".
        if (t.empty() || std::find(kSlotWords.begin(), kSlotWords.end(), t) != kSlotWords.end()) {
            dropped = true;
            continue;
        }
        kept.push_back(std::move(t));
    }
    // "ask sb" keeps one word and "take off" drops nothing, so both give none.
    if (kept.size() < 2 || !dropped) return std::nullopt;
    std::string out = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) out += " " + kept[i];
    return out;
}

}  // namespace vellumora::lexicon
