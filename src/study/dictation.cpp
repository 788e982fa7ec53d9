/*
 * Grades a typed dictation against its reference text, word by word. Both texts go through the
 * same normalization into lower-case words; a cost table then aligns the two lists, letting a
 * contraction stand for its two-word expansion at no cost, and walking the table backwards gives
 * the tokens. The accuracy is computed from those tokens alone and then mapped to a rating name.
 * The JSON writers only format finished results, and no state is kept between calls.
 */
#include "study/dictation.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace vellumora::study {
namespace {

struct Contraction {
    std::string_view word;
    std::string_view first;
    std::string_view second;
};

// Entries are compared with normalized words, so they must be lower case and use the straight
// apostrophe; an entry written otherwise would never match. Each word has one expansion: "he's"
// stands for "he is" and does not match "he has".
constexpr Contraction kContractions[] = {
    {"i'm", "i", "am"},
    {"you're", "you", "are"},
    {"we're", "we", "are"},
    {"they're", "they", "are"},
    {"let's", "let", "us"},
    {"he's", "he", "is"},
    {"she's", "she", "is"},
    {"it's", "it", "is"},
    {"that's", "that", "is"},
    {"there's", "there", "is"},
    {"here's", "here", "is"},
    {"what's", "what", "is"},
    {"who's", "who", "is"},
    {"where's", "where", "is"},
    {"how's", "how", "is"},
    {"i've", "i", "have"},
    {"you've", "you", "have"},
    {"we've", "we", "have"},
    {"they've", "they", "have"},
    {"would've", "would", "have"},
    {"could've", "could", "have"},
    {"should've", "should", "have"},
    {"i'll", "i", "will"},
    {"you'll", "you", "will"},
    {"he'll", "he", "will"},
    {"she'll", "she", "will"},
    {"it'll", "it", "will"},
    {"we'll", "we", "will"},
    {"they'll", "they", "will"},
    {"don't", "do", "not"},
    {"doesn't", "does", "not"},
    {"didn't", "did", "not"},
    {"isn't", "is", "not"},
    {"aren't", "are", "not"},
    {"wasn't", "was", "not"},
    {"weren't", "were", "not"},
    {"haven't", "have", "not"},
    {"hasn't", "has", "not"},
    {"hadn't", "had", "not"},
    {"won't", "will", "not"},
    {"wouldn't", "would", "not"},
    {"couldn't", "could", "not"},
    {"shouldn't", "should", "not"},
    {"can't", "can", "not"},
    {"mustn't", "must", "not"},
};
static_assert(std::size(kContractions) == 45);

const Contraction* expansion_of(std::string_view word) {
    for (const auto& c : kContractions) {
        if (c.word == word) return &c;
    }
    return nullptr;
}

// Hyphens and dashes split words just as white space does, so "well-known" and "well known" both
// give two words.
bool is_separator(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || c == 0x2D || c == 0x2010 || c == 0x2011 ||
           c == 0x2013 || c == 0x2014;
}

bool is_apostrophe(UChar32 c) { return c == 0x27 || c == 0x2018 || c == 0x2019 || c == 0x2BC; }

bool is_letter_or_number(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_kept(UChar32 c) { return is_letter_or_number(c) || is_apostrophe(c); }

bool is_mark(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
           type == U_ENCLOSING_MARK;
}

std::vector<UChar32> code_points(std::string_view text) {
    std::vector<UChar32> out;
    // The byte count is an upper bound on the number of code points, so the vector does not grow
    // in the loop.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8. The replacement character put in its
        // place is neither a letter nor a separator, so it neither reaches a word nor splits one.
        out.push_back(c < 0 ? 0xFFFD : c);
    }
    return out;
}

// Turns one run of non-separators into a word: trims the ends, composes, filters and lowers the
// case. Gives nullopt when the run holds no letter, number or apostrophe, so a lone "..." does not
// count as a word.
std::optional<std::string> normalize_piece(const std::vector<UChar32>& piece) {
    std::size_t first = 0;
    while (first < piece.size() && !is_kept(piece[first])) ++first;
    if (first == piece.size()) return std::nullopt;
    // A combining mark at the end is kept although it is not a letter, because it belongs to the
    // letter before it: in "cafe", U+0301, "!" only the "!" is cut, and the accent can still be
    // composed.
    std::size_t last = piece.size();
    while (last > first && !is_kept(piece[last - 1]) && !is_mark(piece[last - 1])) --last;

    icu::UnicodeString trimmed;
    for (std::size_t i = first; i < last; ++i) trimmed.append(piece[i]);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString composed = U_SUCCESS(status) ? nfc->normalize(trimmed, status) : trimmed;
    // If composing fails, the trimmed text is used as it is, so a word is still compared rather
    // than lost.
    if (U_FAILURE(status)) composed = trimmed;

    // The filter runs after composing, so an accent that has merged into its letter survives.
    // Punctuation inside a word is dropped without splitting it: "3.14" becomes "314".
    icu::UnicodeString word;
    for (int32_t i = 0; i < composed.length();) {
        UChar32 c = composed.char32At(i);
        i += U16_LENGTH(c);
        if (is_apostrophe(c)) {
            word.append(static_cast<UChar32>(0x27));
        } else if (is_letter_or_number(c)) {
            word.append(c);
        }
    }
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless i and "I'M" would miss its table entry.
    word.toLower(icu::Locale::getRoot());
    std::string out;
    word.toUTF8String(out);
    return out;
}

// The (n + 1) × (m + 1) alignment costs, row by row.
class Table {
  public:
    Table(std::size_t n, std::size_t m) : width(m + 1), cells((n + 1) * (m + 1)) {}
    // Cells are stored row after row: with 3 typed words the width is 4, and at(2, 1) is cell 9.
    // Indexes are not checked.
    std::uint32_t& at(std::size_t i, std::size_t j) { return cells[i * width + j]; }

  private:
    std::size_t width;
    std::vector<std::uint32_t> cells;
};

bool expands_to(const Contraction* e, std::string_view a, std::string_view b) {
    return e != nullptr && e->first == a && e->second == b;
}

}  // namespace

std::string_view token_status_name(TokenStatus s) {
    switch (s) {
        case TokenStatus::Wrong:
            return "wrong";
        case TokenStatus::Missing:
            return "missing";
        case TokenStatus::Extra:
            return "extra";
        case TokenStatus::Correct:
            break;
    }
    return "correct";
}

void to_json(nlohmann::ordered_json& j, const DictationToken& t) {
    j = nlohmann::ordered_json::object();
    j["ref"] = t.ref ? nlohmann::ordered_json(*t.ref) : nlohmann::ordered_json(nullptr);
    j["typed"] = t.typed ? nlohmann::ordered_json(*t.typed) : nlohmann::ordered_json(nullptr);
    j["status"] = token_status_name(t.status);
}

void to_json(nlohmann::ordered_json& j, const DictationCheck& c) {
    j = nlohmann::ordered_json::object();
    j["accuracyScore"] = f32_for_json(c.accuracy_score);
    j["tokens"] = nlohmann::ordered_json::array();
    for (const auto& t : c.tokens) j["tokens"].push_back(t);
    j["suggestedRating"] = c.suggested_rating;
}

void to_json(nlohmann::ordered_json& j, const DictationResult& r) {
    j = nlohmann::ordered_json::object();
    j["id"] = r.id;
    j["accuracy_score"] = f32_for_json(r.accuracy_score);
    j["tokens"] = nlohmann::ordered_json::array();
    for (const auto& t : r.tokens) j["tokens"].push_back(t);
}

std::vector<std::string> normalize_dictation_words(std::string_view text) {
    std::vector<std::string> words;
    std::vector<UChar32> piece;
    auto flush = [&] {
        if (piece.empty()) return;
        if (auto w = normalize_piece(piece)) words.push_back(std::move(*w));
        piece.clear();
    };
    for (UChar32 c : code_points(text)) {
        if (is_separator(c)) {
            flush();
        } else {
            piece.push_back(c);
        }
    }
    // The last word has no separator after it, so it must be flushed here.
    flush();
    return words;
}

Result<std::vector<DictationToken>> dictation_word_diff(std::string_view reference,
                                                        std::string_view typed) {
    const auto r = normalize_dictation_words(reference);
    const auto t = normalize_dictation_words(typed);
    const std::size_t n = r.size();
    const std::size_t m = t.size();
    // The extra row and column for the empty prefixes count too: 99 words against 99 need 10000
    // cells. The check comes before the table is allocated, so long texts cannot claim that
    // memory.
    if (static_cast<std::uint64_t>(n + 1) * static_cast<std::uint64_t>(m + 1) >
        kMaxDictationCells) {
        return fail(fmt::format("dictation text too long ({} \u00d7 {} words)", n, m));
    }
    // Expansions are looked up once per word, which spares the inner loop a search of the
    // contraction table for each cell.
    std::vector<const Contraction*> er(n), et(m);
    for (std::size_t i = 0; i < n; ++i) er[i] = expansion_of(r[i]);
    for (std::size_t j = 0; j < m; ++j) et[j] = expansion_of(t[j]);

    // Words are 1-based in the table: r[i - 1] is the i-th reference word.
    Table d(n, m);
    // Against an empty list, i reference words cost i omissions and j typed words cost j extras.
    for (std::size_t i = 0; i <= n; ++i) d.at(i, 0) = static_cast<std::uint32_t>(i);
    for (std::size_t j = 0; j <= m; ++j) d.at(0, j) = static_cast<std::uint32_t>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            // A cell takes the cheapest of leaving out the reference word, pairing the two words
            // (free when equal) and counting the typed word as extra.
            const std::uint32_t c = r[i - 1] == t[j - 1] ? 0 : 1;
            std::uint32_t v = std::min(d.at(i - 1, j) + 1, d.at(i - 1, j - 1) + c);
            v = std::min(d.at(i, j - 1) + 1, v);
            // A reference contraction typed in full adds no cost: for "i'm" against "i am", d(1,
            // 2) takes d(0, 0) = 0. The j >= 2 test comes first because j - 2 is unsigned and
            // would wrap.
            if (j >= 2 && expands_to(er[i - 1], t[j - 2], t[j - 1])) {
                v = std::min(v, d.at(i - 1, j - 2));
            }
            // The mirror case: the reference has the two words and the contraction was typed.
            if (i >= 2 && expands_to(et[j - 1], r[i - 2], r[i - 1])) {
                v = std::min(v, d.at(i - 2, j - 1));
            }
            d.at(i, j) = v;
        }
    }

    std::vector<DictationToken> out;
    std::size_t i = n, j = m;
    // Walks from the last cell back to (0, 0), choosing a step that explains the cell's cost, so
    // the conditions here must match the costs used to fill the table. The order settles ties: "a
    // b" against "c" costs 2 and gives "a" missing and "b" wrong, because a wrong word is tried
    // before a missing one.
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && r[i - 1] == t[j - 1]) {
            out.push_back({r[i - 1], t[j - 1], TokenStatus::Correct});
            --i;
            --j;
        } else if (i > 0 && j >= 2 && expands_to(er[i - 1], t[j - 2], t[j - 1]) &&
                   d.at(i, j) == d.at(i - 1, j - 2)) {
            // The two typed words become one token that shows the reference contraction on both
            // sides, so the pair counts as one correct word.
            out.push_back({r[i - 1], r[i - 1], TokenStatus::Correct});
            --i;
            j -= 2;
        } else if (i >= 2 && j > 0 && expands_to(et[j - 1], r[i - 2], r[i - 1]) &&
                   d.at(i, j) == d.at(i - 2, j - 1)) {
            // Tokens are collected backwards, so the second word is pushed first; the reverse
            // below restores reading order. There is one token for each reference word, which
            // keeps the accuracy's divisor equal to the reference length.
            out.push_back({r[i - 1], r[i - 1], TokenStatus::Correct});
            out.push_back({r[i - 2], r[i - 2], TokenStatus::Correct});
            i -= 2;
            --j;
        } else if (i > 0 && j > 0 && d.at(i, j) == d.at(i - 1, j - 1) + 1) {
            out.push_back({r[i - 1], t[j - 1], TokenStatus::Wrong});
            --i;
            --j;
        } else if (i > 0 && d.at(i, j) == d.at(i - 1, j) + 1) {
            out.push_back({r[i - 1], std::nullopt, TokenStatus::Missing});
            --i;
        } else {
            // When i is 0 only typed words remain, and j is above 0 here because with j at 0 the
            // missing branch fits every cell.
            out.push_back({std::nullopt, t[j - 1], TokenStatus::Extra});
            --j;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The percentage of reference words that are correct: 3 of 4 give 75. Extra words have no ref and
// so do not lower it. A reference without words gives 0, which also avoids dividing by zero.
float dictation_accuracy(const std::vector<DictationToken>& tokens) {
    std::uint32_t with = 0;
    std::uint32_t right = 0;
    for (const auto& t : tokens) {
        if (t.ref) ++with;
        if (t.status == TokenStatus::Correct) ++right;
    }
    if (with == 0) return 0.0f;
    return (static_cast<float>(right) / static_cast<float>(with)) * 100.0f;
}

// Each bound belongs to the better rating, so exactly 90 is "Good"; 75 is "Hard".
std::string_view rating_for_accuracy(float accuracy) {
    if (accuracy >= 100.0f) return "Easy";
    if (accuracy >= 90.0f) return "Good";
    if (accuracy >= 70.0f) return "Hard";
    return "Again";
}

Result<DictationCheck> dictation_suggested_rating(std::string_view reference,
                                                  std::string_view typed) {
    DictationCheck c;
    c.tokens = TRY(dictation_word_diff(reference, typed));
    c.accuracy_score = dictation_accuracy(c.tokens);
    c.suggested_rating = std::string(rating_for_accuracy(c.accuracy_score));
    return c;
}

Result<std::string> word_diff_document(const std::vector<DictationToken>& tokens) {
    // Json sorts its keys, unlike the ordered type used by to_json, so each token is written here
    // as ref, status, typed rather than ref, typed, status.
    Json list = Json::array();
    for (const auto& t : tokens) {
        Json o = Json::object();
        o["ref"] = t.ref ? Json(*t.ref) : Json(nullptr);
        o["status"] = std::string(token_status_name(t.status));
        o["typed"] = t.typed ? Json(*t.typed) : Json(nullptr);
        list.push_back(std::move(o));
    }
    Json doc = Json::object();
    doc["tokens"] = std::move(list);
    return dump_compact(doc);
}

}  // namespace vellumora::study
