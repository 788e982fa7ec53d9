#pragma once
// Regular expressions in the common Perl-style syntax, by PCRE2: UTF-8 text, the classes \s, \w,
// \d and \b with their Unicode meaning, "$" only at the very end of the text, compiled once
// (with the JIT where the platform has one) and then shared by any number of threads.
//
// A hostile text costs bounded time: texts up to kJitTextBytes are searched by the JIT, fast on
// ordinary text and bounded by their size on the worst. Of a longer text, whether a pattern
// matches at all (matches) is decided by an automaton that keeps every way the pattern can go at
// once, in time that grows with the text alone, unless the pattern's ways outgrow its small
// workspace (nested repeats do); then, and for where each match lies (search, for_each_match),
// the interpreter, which stops at the search's budget and answers Undecided instead of running
// on (the JIT counts the budget in its own units and may give out on its stack first, also
// answered Undecided). Text that
// is not valid UTF-8 is Undecided too; callers repair it first (core/text's to_valid_utf8) when
// they must decide, and may then say so (RegexText::Valid), which spares each search the check.
//
// Compiling allocates; a search allocates its match data. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vellumora {

// One match: the byte range of the whole match and of each capture group, in the text searched.
struct RegexMatch {
    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    // [0] is the whole match; a group that took no part has {kUnset, kUnset}.
    std::vector<std::pair<std::size_t, std::size_t>> spans;

    [[nodiscard]] std::size_t begin() const { return spans.front().first; }
    [[nodiscard]] std::size_t end() const { return spans.front().second; }
    // The text of group `i` (0: the whole match); empty for a group that took no part.
    [[nodiscard]] std::string_view group(std::string_view text, std::size_t i) const;
};

enum class RegexOutcome { Match, NoMatch, Undecided };

// Whether the text searched is known to be valid UTF-8 (not checked again) or not.
enum class RegexText { Unchecked, Valid };

class Regex {
  public:
    // The work one search of a long text may do before it gives up (PCRE2's match limit).
    static constexpr std::uint32_t kDefaultBudget = 1'000'000;
    // Texts longer than this are searched within the budget.
    static constexpr std::size_t kJitTextBytes = 4096;

    enum class Anchoring {
        Anywhere,  // a search finds a match at or after its start
        AtStart,   // a search finds only a match that begins exactly at its start
    };

    // Fails with "{error} at offset {n}" in PCRE2's words.
    [[nodiscard]] static Result<Regex> compile(std::string_view pattern,
                                               Anchoring anchoring = Anchoring::Anywhere,
                                               std::uint32_t budget = kDefaultBudget);

    // The leftmost match at or after byte `start`.
    [[nodiscard]] RegexOutcome search(std::string_view text, std::size_t start, RegexMatch& out,
                                      RegexText kind = RegexText::Unchecked) const;
    // Whether a search from the text's start finds a match.
    [[nodiscard]] RegexOutcome matches(std::string_view text,
                                       RegexText kind = RegexText::Unchecked) const;
    // Whether a search from any of the byte positions `starts` (character boundaries) finds a
    // match; with Anchoring::AtStart, whether a match begins at one of them (what lies before a
    // position is still seen by "\b" and "^"). Each position is searched within its own budget.
    [[nodiscard]] RegexOutcome matches_from_any(std::string_view text,
                                                std::span<const std::size_t> starts,
                                                RegexText kind = RegexText::Unchecked) const;
    // Each non-overlapping match from left to right (an empty match steps over one character).
    // Match when there was at least one; Undecided as soon as one search is (the matches before
    // it have been handed over).
    [[nodiscard]] RegexOutcome for_each_match(std::string_view text,
                                              const std::function<void(const RegexMatch&)>& each,
                                              RegexText kind = RegexText::Unchecked) const;

    // The compiled pattern (opaque outside regex.cpp).
    struct Compiled;

  private:
    explicit Regex(std::shared_ptr<const Compiled> c) : compiled(std::move(c)) {}
    std::shared_ptr<const Compiled> compiled;
};

}  // namespace vellumora
