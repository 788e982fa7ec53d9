#pragma once
// Regular expressions in the common Perl-style syntax, by PCRE2: UTF-8 text, the classes \s, \w,
// \d and \b with their Unicode meaning, "$" only at the very end of the text, compiled once
// (with the JIT where the platform has one) and then shared by any number of threads.
//
// Every search has a budget: a pattern that would backtrack without end on some text stops at
// it and the search answers Undecided instead of running on, so a hostile text costs bounded
// time. Text that is not valid UTF-8 is Undecided too; callers repair it first
// (core/text's to_valid_utf8) when they must decide.
//
// Compiling allocates; a search allocates its match data. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

class Regex {
  public:
    // The work one search may do before it gives up (PCRE2's match limit).
    static constexpr std::uint32_t kDefaultBudget = 1'000'000;

    // Fails with "{error} at offset {n}" in PCRE2's words.
    [[nodiscard]] static Result<Regex> compile(std::string_view pattern,
                                               std::uint32_t budget = kDefaultBudget);

    // The leftmost match at or after byte `start`.
    [[nodiscard]] RegexOutcome search(std::string_view text, std::size_t start,
                                      RegexMatch& out) const;
    // Whether the pattern matches anywhere.
    [[nodiscard]] RegexOutcome matches(std::string_view text) const;
    // Each non-overlapping match from left to right (an empty match steps over one character).
    // Match when there was at least one; Undecided as soon as one search is (the matches before
    // it have been handed over).
    [[nodiscard]] RegexOutcome for_each_match(
        std::string_view text, const std::function<void(const RegexMatch&)>& each) const;

  private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> c) : compiled(std::move(c)) {}
    std::shared_ptr<const Compiled> compiled;
};

}  // namespace vellumora
