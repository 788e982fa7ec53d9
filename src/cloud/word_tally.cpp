/*
 * Counts missing, wrong and extra words from JSON word comparisons, folding each word to lower
 * case so that "Der" and "der" share one entry. add_dictation_attempt picks the word and the
 * counter from a token's status, and unicode_lower makes the key. Lower-casing first decodes the
 * whole text into units, because a capital sigma's form depends on the characters on both sides of
 * it. The caller owns the tally; the only state kept here is the C library locale, created once.
 */
#include "cloud/word_tally.hpp"

#include <locale.h>
#include <wctype.h>

#include <optional>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::cloud {
namespace {

// The C library's Unicode tables, whatever the process locale (a Turkish locale must not turn
// "I" into a dotless "ı" here).
locale_t unicode_locale() {
    // Created on first use and kept for the life of the process. newlocale gives null on failure,
    // which is why the callers test for it and then handle only ASCII letters.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

char32_t simple_lower(char32_t c) {
    // ASCII is answered without the locale: 'A' is 65, and 65 + 32 is 97, 'a'.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const locale_t loc = unicode_locale();
    if (loc == nullptr) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_cased(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const locale_t loc = unicode_locale();
    if (loc == nullptr) return false;
    const auto w = static_cast<wint_t>(c);
    return iswupper_l(w, loc) != 0 || iswlower_l(w, loc) != 0;
}

// Characters that the final-sigma rule looks through: apostrophes, periods, colons, the middle
// dot, the soft hyphen and combining marks.
bool is_case_ignorable(char32_t c) {
    return c == U'\'' || c == U'.' || c == U':' || c == U'^' || c == U'`' || c == 0x00A8 ||
           c == 0x00AD || c == 0x00AF || c == 0x00B4 || c == 0x00B7 || c == 0x00B8 || c == 0x2018 ||
           c == 0x2019 || c == 0x2024 || c == 0x2027 || (c >= 0x0300 && c <= 0x036F) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// An empty raw marks a decoded character, so cp 0 with an empty raw is a real NUL. The view points
// into the text given to decode, which must outlive the units.
struct Unit {
    char32_t cp = 0;
    std::string_view raw;  // set for an ill-formed byte sequence, kept as is
};

std::vector<Unit> decode(std::string_view s) {
    std::vector<Unit> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t maximal = 1;
        const std::size_t len = utf8_sequence_length(s, i, maximal);
        if (len == 0) {
            // The bad bytes become one unit, and i moves past them by the length the helper
            // reported.
            out.push_back({0, s.substr(i, maximal)});
            i += maximal;
            continue;
        }
        const auto b0 = static_cast<unsigned char>(s[i]);
        // The mask strips the length bits of the lead byte, then each continuation byte adds six
        // bits. For "Σ", bytes CE A3: 0xCE & 0x1F is 0x0E, shifted to 0x380, and 0x23 makes it
        // 0x3A3.
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.push_back({cp, {}});
        i += len;
    }
    return out;
}

// Whether, looking from `from` in steps of `step`, case-ignorable characters are followed by a
// cased one.
bool cased_beyond(const std::vector<Unit>& units, std::ptrdiff_t from, std::ptrdiff_t step) {
    // The index is signed so that stepping back from 0 gives -1 and ends the loop; a start outside
    // the vector simply yields false.
    for (std::ptrdiff_t k = from; k >= 0 && k < static_cast<std::ptrdiff_t>(units.size());
         k += step) {
        const Unit& u = units[static_cast<std::size_t>(k)];
        // Ill-formed bytes end the search, as a space or a digit would.
        if (!u.raw.empty()) return false;
        if (is_case_ignorable(u.cp)) continue;
        return is_cased(u.cp);
    }
    return false;
}

// A missing member and one that is not a string both come back as nullopt, so callers need no type
// check of their own.
std::optional<std::string> text_member(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    const std::vector<Unit> units = decode(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (!u.raw.empty()) {
            out += u.raw;
        } else if (u.cp == 0x0130) {
            append_utf8(out, U'i');  // the one unconditional one-to-many lower-case mapping
            append_utf8(out, 0x0307);
        } else if (u.cp == 0x03A3) {
            const auto at = static_cast<std::ptrdiff_t>(i);
            // Final means a cased letter before and none after. The last letter of "ΟΔΟΣ" becomes
            // ς, a lone "Σ" stays σ for want of a letter before it, and in "ΑΣ'Α" the apostrophe
            // is looked through, so σ again. The neighbours are read from the decoded input, not
            // from the output.
            const bool final = cased_beyond(units, at - 1, -1) && !cased_beyond(units, at + 1, 1);
            append_utf8(out, final ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, simple_lower(u.cp));
        }
    }
    return out;
}

void add_dictation_attempt(DictationTally& tally, std::string_view word_diff_json) {
    const Json doc = Json::parse(word_diff_json, nullptr, false);
    if (!doc.is_object()) return;  // also what a failed parse gives
    const auto tokens = doc.find("tokens");
    if (tokens == doc.end() || !tokens->is_array()) return;
    for (const Json& token : *tokens) {
        if (!token.is_object()) continue;
        const std::string status = text_member(token, "status").value_or("");
        // "reference" counts only when "ref" is absent altogether: a null "ref" gives no word.
        const std::optional<std::string> expected =
            token.contains("ref") ? text_member(token, "ref") : text_member(token, "reference");
        std::optional<std::string> word;
        // Stays null for a status that is not counted.
        std::uint32_t DictationWordCounts::*counter = nullptr;
        if (status == "missing") {
            word = expected;
            counter = &DictationWordCounts::missing;
        } else if (status == "wrong") {
            word = expected;
            counter = &DictationWordCounts::wrong;
        } else if (status == "extra") {
            word = text_member(token, "typed");
            counter = &DictationWordCounts::extra;
        }
        // This must come before the lookup below, since operator[] creates the entry and would
        // leave words with all counts at zero. An empty string is still a word and is counted
        // under the empty key.
        if (counter == nullptr || !word) continue;
        tally[unicode_lower(*word)].*counter += 1;
    }
}

DictationTally tally_dictation_words(std::span<const std::string_view> word_diffs) {
    DictationTally tally;
    for (const auto text : word_diffs) add_dictation_attempt(tally, text);
    return tally;
}

}  // namespace vellumora::cloud
