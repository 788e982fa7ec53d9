#include "language_metrics/metrics_tokenize.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
    std::string repaired;
    if (!is_valid_utf8(text)) {
        repaired = to_valid_utf8(text);
        text = repaired;
    }
    const std::string cleared = bracket_pattern().blank_out(text);
    std::vector<std::string> out;
    out.reserve(cleared.size() / 6 + 1);
    WordBreaks pieces(cleared);
    while (auto piece = pieces.next()) {
        if (!has_alphabetic_or_numeric(*piece)) continue;
        std::string word = to_lower_unicode(*piece);
        if (has_alphabetic(word)) out.push_back(std::move(word));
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
