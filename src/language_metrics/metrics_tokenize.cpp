#include "language_metrics/metrics_tokenize.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vellumora::language_metrics {
namespace {

// A run of word characters and white space between square or round brackets. A word character
// is any letter, mark, number or connector punctuation, or a join control: the pattern library's
// own \w leaves out marks, so a decomposed accent would keep "[Música]" in the text.
// Compiled once, read-only afterwards; each match takes match data of its own.
class BracketPattern {
  public:
    BracketPattern() {
        static constexpr std::string_view kPattern =
            "\\[[\\p{L}\\p{M}\\p{N}\\p{Pc}\\x{200C}\\x{200D}\\s]+\\]"
            "|\\([\\p{L}\\p{M}\\p{N}\\p{Pc}\\x{200C}\\x{200D}\\s]+\\)";
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (code) (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    }
    ~BracketPattern() {
        if (code) pcre2_code_free(code);
    }
    BracketPattern(const BracketPattern&) = delete;
    BracketPattern& operator=(const BracketPattern&) = delete;

    // `text` (well-formed UTF-8) with every match replaced by one space.
    [[nodiscard]] std::string blank_out(std::string_view text) const {
        std::string out;
        if (!code) return std::string(text);
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!md) return std::string(text);
        out.reserve(text.size());
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        PCRE2_SIZE copied = 0;
        // Every match is at least three bytes long, so the search always moves on.
        while (copied < text.size()) {
            const int rc =
                pcre2_match(code, subject, text.size(), copied, PCRE2_NO_UTF_CHECK, md, nullptr);
            if (rc < 0) break;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            out.append(text.substr(copied, ov[0] - copied));
            out += ' ';
            copied = ov[1];
        }
        pcre2_match_data_free(md);
        out.append(text.substr(copied));
        return out;
    }

  private:
    pcre2_code* code = nullptr;
};

const BracketPattern& bracket_pattern() {
    static const BracketPattern pattern;
    return pattern;
}

// What an ASCII character is to the word-boundary rules: letters and digits, the joiner "_"
// (ExtendNumLet), and the characters that join two digits, or two letters or two digits, when
// they stand between two of a kind. Everything else stands alone.
enum class AsciiClass : std::uint8_t { Other, Letter, Digit, Joiner, MidLetter, MidNum, MidBoth };

constexpr bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

constexpr AsciiClass ascii_class(unsigned char c) {
    // ICU counts "@" with the letters where words are cut, not where they are kept.
    if (is_ascii_letter(c) || c == '@') return AsciiClass::Letter;
    if (c >= '0' && c <= '9') return AsciiClass::Digit;
    switch (c) {
        case '_':
            return AsciiClass::Joiner;
        case '.':
        case '\'':
            return AsciiClass::MidBoth;  // MidNumLet, Single_Quote
        case ',':
        case ';':
            return AsciiClass::MidNum;
        default:
            return AsciiClass::Other;
    }
}

constexpr bool is_word_class(AsciiClass c) {
    return c == AsciiClass::Letter || c == AsciiClass::Digit || c == AsciiClass::Joiner;
}

// The tokens of an ASCII text without spaces, as the default word boundaries cut it: a word is
// a run of letters ("@" with them), digits and "_", also across "." or "'" between two letters
// and across ".", "'", "," or ";" between two digits (ICU leaves ":" out of the letter joiners),
// kept when it holds a letter.
void ascii_tokens(std::string_view field, std::vector<std::string>& out) {
    const std::size_t n = field.size();
    std::size_t i = 0;
    while (i < n) {
        AsciiClass prev = ascii_class(static_cast<unsigned char>(field[i]));
        if (!is_word_class(prev)) {
            ++i;
            continue;
        }
        const std::size_t start = i++;
        bool letter = is_ascii_letter(static_cast<unsigned char>(field[start]));
        while (i < n) {
            const AsciiClass c = ascii_class(static_cast<unsigned char>(field[i]));
            if (is_word_class(c)) {
                letter = letter || is_ascii_letter(static_cast<unsigned char>(field[i]));
                prev = c;
                ++i;
                continue;
            }
            if (i + 1 < n && (c == AsciiClass::MidBoth || c == AsciiClass::MidNum)) {
                const AsciiClass after = ascii_class(static_cast<unsigned char>(field[i + 1]));
                const bool letters = prev == AsciiClass::Letter && after == AsciiClass::Letter &&
                                     c == AsciiClass::MidBoth;
                const bool digits = prev == AsciiClass::Digit && after == AsciiClass::Digit;
                if (letters || digits) {
                    letter = letter || is_ascii_letter(static_cast<unsigned char>(field[i + 1]));
                    prev = after;
                    i += 2;
                    continue;
                }
            }
            break;
        }
        // A piece of "_" alone has no letter or digit; one of digits (and joiners) no letter.
        if (!letter) continue;
        std::string word(field.substr(start, i - start));
        for (char& ch : word) ch = ascii_lower(ch);
        out.push_back(std::move(word));
    }
}

bool all_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The tokens of a stretch of text by ICU's word boundaries; `pieces` is made on first use and
// kept for the next stretch.
void unicode_tokens(std::string_view stretch, std::optional<WordBreaks>& pieces,
                    std::vector<std::string>& out) {
    if (pieces) {
        pieces->reset(stretch);
    } else {
        pieces.emplace(stretch);
    }
    while (auto piece = pieces->next()) {
        if (!has_alphabetic_or_numeric(*piece)) continue;
        std::string word = to_lower_unicode(*piece);
        if (has_alphabetic(word)) out.push_back(std::move(word));
    }
}

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
    std::string repaired;
    if (!is_valid_utf8(text)) {
        repaired = to_valid_utf8(text);
        text = repaired;
    }
    const std::string cleared = bracket_pattern().blank_out(text);
    const std::string_view all = cleared;
    std::vector<std::string> out;
    out.reserve(cleared.size() / 6 + 1);
    // A space followed by an ASCII character other than a space is always a word boundary, and
    // no boundary rule looks across a space, so the text is cut there into fields. A field of
    // ASCII alone is cut by the rules above; the others, with any field that does not start
    // with an ASCII character (a combining mark would cling to the space before it), go to ICU
    // together, so the tokens are exactly ICU's for the whole text.
    std::optional<WordBreaks> breaks;
    std::size_t unicode_from = std::string_view::npos;
    std::size_t pos = 0;
    const std::size_t n = all.size();
    while (pos < n) {
        const std::size_t begin = pos;
        std::size_t end = all.find(' ', begin);
        if (end == std::string_view::npos) end = n;
        while (end < n && all[end] == ' ') ++end;  // the field with the spaces after it
        pos = end;
        const bool next_clings = end < n && static_cast<unsigned char>(all[end]) >= 0x80;
        const std::string_view field = all.substr(begin, end - begin);
        if (unicode_from == std::string_view::npos) {
            if (!next_clings && all_ascii(field)) {
                ascii_tokens(field, out);
                continue;
            }
            unicode_from = begin;
        }
        if (!next_clings) {
            unicode_tokens(all.substr(unicode_from, end - unicode_from), breaks, out);
            unicode_from = std::string_view::npos;
        }
    }
    if (unicode_from != std::string_view::npos) {
        unicode_tokens(all.substr(unicode_from), breaks, out);
    }
    return out;
}

TokenIds intern_tokens(const std::vector<std::string>& tokens) {
    TokenIds out;
    out.ids.reserve(tokens.size());
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    for (const auto& t : tokens) {
        const auto [it, fresh] = numbers.try_emplace(t, static_cast<std::uint32_t>(numbers.size()));
        out.ids.push_back(it->second);
    }
    out.types = numbers.size();
    return out;
}

}  // namespace vellumora::language_metrics
