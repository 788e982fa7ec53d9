#pragma once
// What the two analyses of a shell command share: the text their patterns read (each bad UTF-8
// sequence read as U+FFFD), a quick look for the words a pattern cannot match without, so that
// a pattern whose words are all absent is not run at all, and the search of a pattern that can
// only match where a command begins.
//
// Pure; safe from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.hpp"

namespace vellumora::guard {

// Where a pattern's matches can begin. A pattern that opens (after an optional "(?i)") with the
// group "(?:^|[;&|]+\s*|\n)" or "(?:^|[;&|]\s*|\n)" matches only at the text's start or at a
// command separator (";", "&", "|" or a line feed), and with the first group only at the first
// separator of a run.
enum class CommandStarts {
    Anywhere,
    EachSeparator,  // "(?:^|[;&|]\s*|\n)"
    SeparatorRuns,  // "(?:^|[;&|]+\s*|\n)"
};
[[nodiscard]] CommandStarts command_starts_of(std::string_view pattern);

// Words a pattern cannot match without: a group's words must all occur.
using WordGroup = std::vector<std::string_view>;

class CommandText {
  public:
    explicit CommandText(std::string_view command);
    CommandText(const CommandText&) = delete;
    CommandText& operator=(const CommandText&) = delete;

    // Valid UTF-8.
    [[nodiscard]] std::string_view text() const { return view; }
    // The text lower-cased (full Unicode lower-casing).
    [[nodiscard]] std::string lowered() const;
    // Whether for one of the `groups` every word occurs, ASCII letters compared without case (the
    // words are lower case). Always true for a text that is not all ASCII: caseless matching
    // there knows letters beyond ASCII (the Kelvin sign matches "k"), so only the pattern itself
    // can tell.
    [[nodiscard]] bool may_hold(std::span<const WordGroup> groups) const;
    // Whether of each clause one word occurs, as may_hold reads them; a word ending in "\n" also
    // occurs at the text's end. True for a text that is not all ASCII, and without clauses.
    [[nodiscard]] bool holds_each(std::span<const WordGroup> clauses) const;
    // Whether `re` matches anywhere. For a pattern that matches only at command starts (see
    // above), `at_starts` is the same pattern compiled Anchoring::AtStart and `starts` says which:
    // a short text is then tried only where a match may begin, which gives the same answer in a
    // fraction of the time. A long text is searched whole by `re`, within its budget.
    [[nodiscard]] RegexOutcome search(const Regex& re, const Regex* at_starts,
                                      CommandStarts starts) const;
    // Each match of `re` from left to right, as Regex::for_each_match.
    [[nodiscard]] RegexOutcome for_each_match(
        const Regex& re, const std::function<void(const RegexMatch&)>& each) const;

  private:
    [[nodiscard]] bool occurs(std::string_view lowered_word) const;

    std::string repaired;
    std::string_view view;
    std::optional<std::string> lowered_ascii;
    // Which pairs of adjacent bytes the lower-cased text holds: a word with a pair that is
    // missing cannot occur, which settles most words without a search.
    std::array<std::uint64_t, 1024> pairs{};
    std::vector<std::size_t> each_start;  // 0 and every separator's position
    std::vector<std::size_t> run_start;   // 0 and the first separator of each run
};

}  // namespace vellumora::guard
