#pragma once
// The one reader of a command's options: a program's row (guard/programs.hpp) applied to its
// words, telling its options with their values, its operands and its subcommand. Every rule of
// the guard asks a reading, never the words themselves.
//
// How words are read: "--" ends the options; a word that starts with "-" (and is more than "-")
// is an option, wherever it stands, unless the row reads its options first (kOptionsFirst), when
// the first operand ends them. A row with subcommands (kSubcommands) takes its first operand as
// the subcommand and reads the words after it by the subcommand's row, when the table has one.
// A row with `bundled_first` reads a first word without "-" as a bundle of flags ("tar czf").
// find reads its starting points, then its expression, whose single-dash words are options.
//
// The views in a reading point into the words it was read from, which must outlive it.
//
// Pure; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guard/programs.hpp"

namespace vellumora::guard {

struct OptionWord {
    std::string_view text;  // as written, up to any "=": "-rf", "--recursive", "-name", "+o"
    char letter = 0;        // the option's letter when it is a short one, alone or in a bundle
    std::size_t word = 0;   // where it stands
    std::optional<std::string_view> value;  // its value, joined or the next word
    std::optional<std::size_t> value_word;  // the word of its value; the option's own when joined
    bool global = false;  // given before a subcommand, so the program's own, not the subcommand's
};

struct OptionReading {
    const Program* row = nullptr;   // the row read by: the subcommand's, else the program's
    const Program* base = nullptr;  // the program's own row (unknown_program() when not known)
    bool known = false;             // the table holds the program
    std::size_t program = 0;        // the program's word
    std::optional<std::size_t> subcommand;  // the word naming its subcommand
    std::vector<OptionWord> options;
    std::vector<std::size_t> operands;
    std::uint32_t roles = 0;  // the row's roles, with those of its conditions that hold

    // Whether any of `names` (between spaces) is given: "-x" a letter, "--name" a long option
    // or an abbreviation of it ("--rec" for "--recursive"), "--name*" any long option that
    // begins so, "-name" a single-dash word, "=word" an operand that is that word, "\\" an
    // operand holding a backslash, and "*" any option or operand at all.
    [[nodiscard]] bool has(std::string_view names) const;
    // The same among the options its row reads: a subcommand's own, without the program's.
    [[nodiscard]] bool has_own(std::string_view names) const;
    // The value of the first of `names` given with one.
    [[nodiscard]] std::optional<std::string_view> value(std::string_view names) const;
    [[nodiscard]] const OptionWord* option(std::string_view names) const;
    // The options naming the folder it works in: its subcommand's, else its own.
    [[nodiscard]] std::string_view folder_options() const;
    // Whether its words ask only for its help or version.
    [[nodiscard]] bool only_help() const;

    std::span<const std::string> words;

  private:
    [[nodiscard]] bool has_among(std::string_view names, bool own_only) const;
};

// Whether the option is one of `names`, as OptionReading::has reads them.
[[nodiscard]] bool option_is(const OptionWord& option, std::string_view names);

// The reading of the command whose program is `words[program]`.
[[nodiscard]] OptionReading read_options(std::span<const std::string> words, std::size_t program);

}  // namespace vellumora::guard
