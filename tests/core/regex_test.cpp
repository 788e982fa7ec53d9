// Regular expressions: the options every pattern is compiled with, the three outcomes of a
// search (and when a hostile text gives up instead of running on), anchoring at chosen
// positions, and stepping over empty matches without splitting a character.

#include "core/regex.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

Regex compiled(std::string_view pattern, Regex::Anchoring a = Regex::Anchoring::Anywhere) {
    auto r = Regex::compile(pattern, a);
    EXPECT_TRUE(r.has_value()) << pattern;
    return std::move(r.value());
}

TEST(Regex, CompileErrorsNameTheOffset) {
    const auto r = Regex::compile("a(b");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().ends_with(" at offset 3")) << r.error().text();
}

TEST(Regex, UnicodeClassesAndDollarAtTheVeryEnd) {
    struct Case {
        const char* pattern;
        std::string text;
        RegexOutcome want;
    } const cases[] = {
        {R"(^\w+$)", "café", RegexOutcome::Match},   // \w holds letters beyond ASCII
        {R"(\bé)", "xé", RegexOutcome::NoMatch},     // no word boundary inside a word
        {R"(\s)", "a\u00a0b", RegexOutcome::Match},  // a no-break space is a space
        {R"(\d)", "\u0663", RegexOutcome::Match},    // so is an Arabic-Indic digit
        {"done$", "done\n", RegexOutcome::NoMatch},  // "$" is the text's end only
        {"done$", "done", RegexOutcome::Match},
        {"a",
         std::string("\xff"
                     "a"),
         RegexOutcome::Undecided},  // not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compiled(c.pattern).matches(c.text), c.want) << c.pattern << " on " << c.text;
    }
}

// Whether a long text matches at all is decided in one pass, also where a search that
// backtracks takes time that grows with the square of the text; a pattern of nested repeats,
// whose ways outgrow the automaton, goes to the interpreter, which gives up within its budget.
TEST(Regex, ALongHostileTextIsDecidedInOnePassOrGivesUpWithinItsBudget) {
    const auto lazy = compiled(R"(\bcurl\b[^\n]*?(--data\b|\s-d\s))");
    std::string calls;
    while (calls.size() <= Regex::kJitTextBytes * 4) calls += "curl a ";
    EXPECT_EQ(lazy.matches(calls), RegexOutcome::NoMatch);
    EXPECT_EQ(lazy.matches(calls + " -d x"), RegexOutcome::Match);
    const auto nested = compiled("(a+)+$");
    const std::string hostile = std::string(Regex::kJitTextBytes + 1, 'a') + "!";
    EXPECT_EQ(nested.matches(hostile), RegexOutcome::Undecided);
    // The same shape that can finish is decided, long or short.
    EXPECT_EQ(nested.matches(std::string(Regex::kJitTextBytes + 1, 'a')), RegexOutcome::Match);
    EXPECT_EQ(nested.matches("aaaa!", RegexText::Valid), RegexOutcome::NoMatch);
    EXPECT_NE(nested.matches(std::string(40, 'a') + "!", RegexText::Valid), RegexOutcome::Match);
}

TEST(Regex, AnchoredSearchesStartOnlyWhereTheyAreToldButSeeWhatCameBefore) {
    const std::string text = "echo x; rm -rf /; xrm y";
    const std::vector<std::size_t> at_commands = {0, 8, 18};
    const auto rm = compiled(R"(rm\b)", Regex::Anchoring::AtStart);
    EXPECT_EQ(rm.matches_from_any(text, at_commands), RegexOutcome::Match);
    const std::vector<std::size_t> not_there = {0, 18};
    EXPECT_EQ(rm.matches_from_any(text, not_there), RegexOutcome::NoMatch);
    // From inside "xrm" a bare "rm" begins there, but "\b" sees the "x" before it.
    const std::vector<std::size_t> mid_word = {19};
    EXPECT_EQ(rm.matches_from_any(text, mid_word), RegexOutcome::Match);
    const auto bounded = compiled(R"(\brm)", Regex::Anchoring::AtStart);
    EXPECT_EQ(bounded.matches_from_any(text, mid_word), RegexOutcome::NoMatch);

    RegexMatch m;
    ASSERT_EQ(compiled(R"((r)(z)?m)").search(text, 9, m), RegexOutcome::Match);
    EXPECT_EQ(m.begin(), 19u);
    EXPECT_EQ(m.group(text, 1), "r");
    EXPECT_EQ(m.group(text, 2), "");
}

TEST(Regex, EachMatchStepsOverEmptyMatchesByWholeCharacters) {
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    const std::string text = "é-ü";
    const auto r = compiled("-?").for_each_match(
        text, [&](const RegexMatch& m) { seen.push_back(m.spans[0]); });
    EXPECT_EQ(r, RegexOutcome::Match);
    // Empty before "é" (2 bytes), "-" itself, empty before "ü", empty at the end.
    const std::vector<std::pair<std::size_t, std::size_t>> want = {{0, 0}, {2, 3}, {3, 3}, {5, 5}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(compiled("z").for_each_match(text, [](const RegexMatch&) {}), RegexOutcome::NoMatch);
}

}  // namespace
}  // namespace vellumora
