/*
 * Prepares one shell command for many pattern checks. The constructor makes the text valid UTF-8,
 * then records which byte pairs it holds and where a command may begin. Word lookups use the pairs
 * and a lower-cased copy to rule a pattern out cheaply; that copy is kept only for ASCII text, and
 * without it the lookups answer true so that the pattern itself decides. Regex searches read the
 * text in its own case.
 */
#include "guard/command_text.hpp"

#include <string.h>

#include <algorithm>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::guard {

CommandStarts command_starts_of(std::string_view pattern) {
    if (pattern.starts_with("(?i)")) pattern.remove_prefix(4);
    // Compared by exact spelling: the same group written another way falls through to Anywhere,
    // which costs a full search but loses no match.
    if (pattern.starts_with(R"((?:^|[;&|]+\s*|\n))")) return CommandStarts::SeparatorRuns;
    if (pattern.starts_with(R"((?:^|[;&|]\s*|\n))")) return CommandStarts::EachSeparator;
    return CommandStarts::Anywhere;
}

namespace {

bool is_separator(char c) { return c == ';' || c == '&' || c == '|'; }

}  // namespace

CommandText::CommandText(std::string_view command) {
    if (is_valid_utf8(command)) {
        // Not copied: the view points into the caller's buffer, which must outlive this object.
        view = command;
    } else {
        repaired = to_valid_utf8(command);
        view = repaired;
    }
    std::string lower = vellumora::ascii_lower(view);
    const bool ascii =
        std::none_of(view.begin(), view.end(), [](char c) { return (c & 0x80) != 0; });
    for (std::size_t i = 1; i < lower.size(); ++i) {
        const unsigned pair =
            static_cast<unsigned char>(lower[i - 1]) << 8 | static_cast<unsigned char>(lower[i]);
        // The upper ten bits pick the array element and the lower six the bit: "ls" is 0x6C73, so
        // element 433, bit 51.
        pairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    each_start.push_back(0);
    run_start.push_back(0);
    // For "a && b\nc" each_start becomes 0, 2, 3, 6 and run_start 0, 2, 6.
    for (std::size_t i = 0; i < view.size(); ++i) {
        const char c = view[i];
        if (!is_separator(c) && c != '\n') continue;
        // A match that could begin here could begin at the character before as well when that
        // one's group takes this one in: "\s*" after a separator or a line feed takes the line
        // feeds that follow, and "[;&|]+" a whole run of separators.
        const char before = i > 0 ? view[i - 1] : ' ';
        if (c == '\n' && (is_separator(before) || before == '\n')) continue;
        each_start.push_back(i);
        if (!is_separator(before)) run_start.push_back(i);
    }
    if (ascii) lowered_ascii = std::move(lower);
}

std::string CommandText::lowered() const {
    return lowered_ascii ? *lowered_ascii : to_lower_unicode(view);
}

// Needs lowered_ascii to be set, which both callers check. The pairs can only rule a word out: "ab
// bc" holds both pairs of "abc" but not the word, so the search still has the last say. A one-byte
// word has no pair and goes straight to it.
bool CommandText::occurs(std::string_view w) const {
    for (std::size_t i = 1; i < w.size(); ++i) {
        const unsigned pair =
            static_cast<unsigned char>(w[i - 1]) << 8 | static_cast<unsigned char>(w[i]);
        if ((pairs[pair >> 6] >> (pair & 63) & 1) == 0) return false;
    }
    return ::memmem(lowered_ascii->data(), lowered_ascii->size(), w.data(), w.size()) != nullptr;
}

bool CommandText::may_hold(std::span<const WordGroup> groups) const {
    if (!lowered_ascii) return true;
    return std::any_of(groups.begin(), groups.end(), [&](const WordGroup& g) {
        // An empty group is met by any text, while an empty list of groups is met by none.
        return std::all_of(g.begin(), g.end(), [&](std::string_view w) { return occurs(w); });
    });
}

bool CommandText::holds_each(std::span<const WordGroup> clauses) const {
    if (!lowered_ascii) return true;
    return std::all_of(clauses.begin(), clauses.end(), [&](const WordGroup& clause) {
        return std::any_of(clause.begin(), clause.end(), [&](std::string_view w) {
            return occurs(w) ||
                   (w.ends_with('\n') && lowered_ascii->ends_with(w.substr(0, w.size() - 1)));
        });
    });
}

RegexOutcome CommandText::search(const Regex& re, const Regex* at_starts,
                                 CommandStarts starts) const {
    // Long texts go to the interpreter, whose one budget bounds the whole search.
    if (at_starts == nullptr || starts == CommandStarts::Anywhere ||
        view.size() > Regex::kJitTextBytes) {
        return re.matches(view, RegexText::Valid);
    }
    // Both lists begin with 0, so the "^" branch is tried too.
    return at_starts->matches_from_any(
        view, starts == CommandStarts::SeparatorRuns ? run_start : each_start, RegexText::Valid);
}

RegexOutcome CommandText::for_each_match(const Regex& re,
                                         const std::function<void(const RegexMatch&)>& each) const {
    return re.for_each_match(view, each, RegexText::Valid);
}

}  // namespace vellumora::guard
