// The option reader, on which every rule of the guard rests: the words of a command read by its
// program's row into options with their values, operands and a subcommand.

#include "guard/options.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora::guard {
namespace {

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(' ', start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return out;
}

// The reading in words order: an option by its letter ("-r") or its text ("--file"), its value
// "=v" when it stands in the option's own word and "[v]" when it is the next word, "^" before an
// option given ahead of a subcommand, "<sub>" for the subcommand, and the operands as they are.
std::string shown(std::string_view command) {
    const auto words = split_words(command);
    const auto r = read_options(words, 0);
    std::vector<std::pair<std::size_t, std::string>> items;
    for (const auto& o : r.options) {
        std::string item = o.global ? "^" : "";
        item += o.letter != 0 ? std::string("-") + o.letter : std::string(o.text);
        if (o.value) {
            item += o.value_word == o.word ? "=" + std::string(*o.value)
                                           : "[" + std::string(*o.value) + "]";
        }
        items.emplace_back(o.word, std::move(item));
    }
    if (r.subcommand) items.emplace_back(*r.subcommand, "<" + words[*r.subcommand] + ">");
    for (const auto k : r.operands) items.emplace_back(k, words[k]);
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [word, item] : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

TEST(Options, EachRowReadsItsWordsAsItsProgramDoes) {
    const std::pair<const char*, const char*> cases[] = {
        // Flags run together; "--" ends the options.
        {"rm -rf x", "-r -f x"},
        {"rm -r -- -f x", "-r -f x"},
        // A value in the next word or in the same word, a value after "=", and a bundle ending
        // in a letter that takes one.
        {"sort -o out -k2 in", "-o[out] -k=2 in"},
        {"tar czf notes.tgz -C docs notes", "-c -z -f[notes.tgz] -C[docs] notes"},
        {"tar -cfa.tgz x", "-c -f=a.tgz x"},
        {"tar --file=a.tgz --directory d -x", "--file=a.tgz --directory[d] -x"},
        // A long option abbreviated takes its value as the whole name does.
        {"tar -c --fil a.tar x", "-c --fil[a.tar] x"},
        {"curl -sSLo out --output-dir d https://x", "-s -S -L -o[out] --output-dir[d] https://x"},
        {"du -d1 -h .", "-d=1 -h ."},
        // A value only in the same word ("::"), and digits that follow a letter ("#").
        {"perl -i.bak -pe s/a/b/ f", "-i=.bak -p -e[s/a/b/] f"},
        {"perl -i -l0 -e 1", "-i -l -e[1]"},
        // "+o" where the row names it; a program whose options end at its first operand.
        {"bash +o posix -c id x", "+o[posix] -c id x"},
        {"sudo -u root rm -rf x", "-u[root] rm -rf x"},
        {"python3 -c print(1) -x", "-c[print(1)] -x"},
        // Single-dash words that take a value unless the row lists them as flags.
        {"ffmpeg -y -i in.mp4 -vn -ss 5 out.wav", "-y -i[in.mp4] -vn -ss[5] out.wav"},
        {"gdb -batch -ex run ./a", "-batch -ex[run] ./a"},
        // A subcommand: the program's options are global, the words after it read by its row.
        {"git -C repo -c a=b log --oneline -3 x", "^-C[repo] ^-c[a=b] <log> --oneline -3 x"},
        {"npm --prefix p run build", "^--prefix[p] <run> build"},
        // find: starting points, then an expression of single-dash words.
        {"find -L . -name x -exec rm {} ; -delete", "-L . -name[x] -exec -delete"},
        // A program the table does not hold: every word that does not start with "-" may be a
        // path.
        {"frobnicate -q --out=o a b", "-q --out=o a b"},
    };
    for (const auto& [command, reading] : cases) EXPECT_EQ(shown(command), reading) << command;
}

TEST(Options, HasMatchesLettersAbbreviationsPrefixesAndOperands) {
    const auto words = split_words("curl --out x -sd @f --data-binary y http://h\\x z");
    const auto r = read_options(words, 0);
    // "--out" abbreviates "--output", not the shorter "--ou"; a letter counts inside a bundle;
    // "--data*" is every long option that begins so; "=z" an operand that is that word (a value
    // is none), "\\" an operand holding a backslash.
    const std::pair<const char*, bool> cases[] = {
        {" --output ", true},
        {" --ou ", false},
        {" -d ", true},
        {" -s ", true},
        {" -x ", false},
        {" --data* ", true},
        {" --form* ", false},
        {" =z ", true},
        {" =x ", false},
        {" \\ ", true},
        {" -X --request ", false},
    };
    for (const auto& [names, has] : cases) EXPECT_EQ(r.has(names), has) << names;
    EXPECT_EQ(r.value(" -o --output "), "x");
    EXPECT_EQ(r.value(" -d "), "@f");
    ASSERT_NE(r.option(" --data* "), nullptr);
    EXPECT_EQ(r.option(" --data* ")->text, "--data-binary");
    // A subcommand's own options apart from the program's.
    const auto git = split_words("git -c x=1 push -f");
    const auto g = read_options(git, 0);
    EXPECT_TRUE(g.has(" -c "));
    EXPECT_FALSE(g.has_own(" -c "));
    EXPECT_TRUE(g.has_own(" -f "));
}

}  // namespace
}  // namespace vellumora::guard
