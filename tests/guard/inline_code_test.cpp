// The inline code of interpreters: where each finds it, and what the guard reads in it.

#include "guard/inline_code.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace vellumora::guard {
namespace {

// The inline code of the command at `index`; its words are kept for the life of the test.
std::optional<InlineCode> code_of(std::string_view text, std::size_t index = 0) {
    // Static, so every parsed command list stays alive until the process ends and whatever a
    // result still refers to in the words stays valid. When a later call makes the outer vector
    // grow, the inner vectors are moved and their elements keep their addresses.
    static std::vector<std::vector<ShellCommand>> kept;
    kept.push_back(shell_commands(text, "/h"));
    const auto& commands = kept.back();
    // An index past the last command gives the same empty result as a command without inline code,
    // so callers can't tell the two apart.
    if (index >= commands.size()) return std::nullopt;
    // The options are read from the word at `start.index`, not from word 0, so words ahead of the
    // program are not taken for its options.
    return inline_code(commands[index],
                       read_options(commands[index].words, commands[index].start.index));
}

// Code can come from an option's value, an operand, a here-document or a here-string. Pieces are
// joined with a newline, so `-e 'a' -e 'b'` gives "a\nb", and a module option is turned into a
// line ahead of the code: `-MSocket -e 1` gives "require('Socket')\n1". In `python3 tool.py -c x`
// the `-c` comes after the script file and belongs to the script, so there is no code.
TEST(InlineCode, EachInterpreterGivesItsCode) {
    struct Case {
        const char* text;
        std::optional<std::string> code;  // none: no inline code
        // Defaulted because the rows without code have no family to compare.
        std::string_view family = {};
    };
    const Case cases[] = {
        {"python3 -c 'print(1)'", "print(1)", "python"},
        {"python3.12 -Iuc 'a'", "a", "python"},
        {"python -W ignore -c 'b'", "b", "python"},
        {"perl -lne 'print' x.txt", "print", "perl"},
        {"perl -e 'a' -e 'b'", "a\nb", "perl"},
        {"perl -MSocket -e 1", "require('Socket')\n1", "perl"},
        {"ruby -rsocket -e 'x'", "require('socket')\nx", "ruby"},
        {"node --eval=x", "x", "node"},
        {"node -p 'y'", "y", "node"},
        {"deno eval 'z'", "z", "node"},
        {"php -r 'echo 1;'", "echo 1;", "php"},
        {"lua -e 'w'", "w", "lua"},
        {"awk -F, '{ print $1 }' f.csv", "{ print $1 }", "awk"},
        {"Rscript -e 'q()'", "q()", "r"},
        {"pwsh -Command Get-Date", "Get-Date ", "powershell"},
        {"python3 - <<'PY'\nimport os\nPY", "import os\n", "python"},
        {"node <<< 'fetch(u)'", "fetch(u)\n", "node"},
        {"python3 /dev/stdin <<< 'import ssl'", "import ssl\n", "python"},
        // A script file, or no interpreter.
        {"python3 tool.py -c x", std::nullopt},
        {"perl script.pl -e", std::nullopt},
        {"awk -f prog.awk f", std::nullopt},
        {"cat -e x", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto code = code_of(c.text);
        // Asserted, not just expected: a mismatch ends the test here, so the checks below never
        // dereference an empty optional.
        ASSERT_EQ(code.has_value(), c.code.has_value()) << c.text;
        if (!code) continue;
        EXPECT_EQ(code->code, *c.code) << c.text;
        EXPECT_EQ(code->family, c.family) << c.text;
    }
    // `-m` gives a module name instead of code text, and the result still has a value.
    EXPECT_EQ(code_of("python3 -m http.server")->module, "http.server");
    // Index 1 picks `python3`, the second command of the pipeline.
    ASSERT_TRUE(code_of("ls | python3", 1));
    // The code comes through the pipe and is not in the command text, so the result exists but is
    // marked unseen. Without a pipe, as on the next line, `python3` gives no result at all.
    EXPECT_TRUE(code_of("ls | python3", 1)->unseen);
    EXPECT_FALSE(code_of("python3"));
}

// Each row runs all four readers, so a row aimed at one also holds the others to their expected
// silence. Many rows come in pairs that differ in one point: `require('https')` names a network
// module while `require(name)` is indirect, and `a[0]` is plain while `fs[op + 'Sync']` is a
// computed member.
TEST(InlineCode, WhatTheGuardReadsInIt) {
    struct Case {
        const char* text;
        std::optional<std::string_view> network;
        std::optional<std::string_view> indirect;
        bool deletes;
        // True for paths such as '/etc/x', '~/x' or "../x". The relative 'b' given to `rmtree`
        // leaves it false, and so does the dividing slash in `3 / 4`.
        bool unfixed;
    };
    const Case cases[] = {
        {"python3 -c 'import socket'", "socket", {}, false, false},
        {"python3 -c \"__import__('o'+'s')\"", {}, "__import__", false, false},
        {"python3 -c \"getattr(x, 'y')\"", {}, "getattr", false, false},
        {"python3 -c \"import shutil; shutil.rmtree('b')\"", {}, {}, true, false},
        {"python3 -c \"import os; os.remove(os.path.expanduser('~/x'))\"", {}, {}, true, true},
        {"python3 -c \"open('/etc/x')\"", {}, {}, false, true},
        {"python3 -c \"print(3 / 4)\"", {}, {}, false, false},
        {"node -e \"require('https')\"", "https", {}, false, false},
        {"node -e \"require(name)\"", {}, "require", false, false},
        {"node -e \"import('fs')\"", {}, {}, false, false},
        {"node -e \"fs[op + 'Sync'](p)\"", {}, "[", false, false},
        {"node -e \"a[0]\"", {}, {}, false, false},
        {"ruby -e 'require \"net/http\"'", "net", {}, false, false},
        {"ruby -e 'require lib'", {}, "require", false, false},
        {"perl -e 'require IO::Socket'", "Socket", {}, false, false},
        {"perl -e 'print `id`'", {}, "`", false, false},
        {"php -r '$f(1);'", {}, "$", false, false},
        {"lua -e 'os.execute(\"id\")'", {}, "execute", false, false},
        {"awk '{ print | \"sort\" }'", {}, "|", false, false},
        {"awk '$1 || $2'", {}, {}, false, false},
        // awk's patterns and match operators name no path and run nothing; its strings and a
        // "/" that divides are read as ever.
        {"awk '/-->/ && $1 ~ /home|system/ { print $1 / 2 } # ../x'", {}, {}, false, false},
        {"awk '$0 !~ /[/]a\\/b/, /..\\.srt$/ { n++ }'", {}, {}, false, false},
        {"awk '{ getline l < \"/etc/x\" }'", {}, {}, false, true},
        {"awk '{ print x /home }'", {}, {}, false, true},
        {"awk '/x/ { print | \"sort\" }'", {}, "|", false, false},
        // perl's patterns, substitutions and transliterations alike; its strings, quoted
        // texts, globs, a "/" that divides, code run from a pattern or a replacement, an
        // evaluated replacement and here-documents are read as ever.
        {"perl -ne 'print if /-->/ || $_ =~ m{^/home/} and !/\\.\\.|~/'", {}, {}, false, false},
        {"perl -pe 's{/usr/}{/opt/}g; s,/srv/(\\w+)$,<$1>,; tr/a-z~/A-Z./; split /socket/'",
         {},
         {},
         false,
         false},
        {"perl -lne 'print $1 / 2 if /^(\\d+)$/ and $x !~ qr#/etc/#i'", {}, {}, false, false},
        {"perl -ne 'print if /-->/; open(O, \">>\", \"../times.txt\")'", {}, {}, false, true},
        {"perl -e 'print 3 / 4, \"/etc/x\"'", {}, {}, false, true},
        {"perl -e 'print q{/home/u/x}, qw(/etc/y)'", {}, {}, false, true},
        {"perl -e 'print for </etc/*.conf>'", {}, {}, false, true},
        {"perl -ne 'print if /(?{ unlink \"../x\" })/'", {}, {}, true, true},
        {"perl -ne 'print if /@{[ system \"id\" ]}/'", {}, "@{[", false, true},
        {"perl -pe 's{x}{unlink(\"../y\")}e'", {}, {}, true, true},
        {"perl -pe 's/x/$ENV{HOME}/'", {}, {}, false, true},
        {"perl -pe 'y/a/b/, s/-->/ /; print $s / 2 / 3'", {}, {}, false, false},
        {"perl -e 'print <<EOF;\n/home/\nEOF'", {}, {}, false, true},
        // ruby's patterns too, and its %r literal; its other % literals are texts.
        {"ruby -pe '$_.gsub!(/-->/, \"->\") if $_ =~ %r{^/home/}i'", {}, {}, false, false},
        {"ruby -ne 'puts %w(/etc/x) if /a/'", {}, {}, false, true},
        {"ruby -ne 'print if /#{Dir.home}\\/x/'", {}, {}, false, true},
        {"ruby -ne 'puts x / 2, \"/etc/y\"'", {}, {}, false, true},
    };
    for (const auto& c : cases) {
        const auto code = code_of(c.text);
        ASSERT_TRUE(code) << c.text;
        // An empty optional equals only another empty one, so `{}` in a row demands that nothing
        // is found.
        EXPECT_EQ(network_name(*code), c.network) << c.text;
        // The expected text is the form itself, such as "getattr", "`" or "@{[", so a row also
        // fails when a different form is reported.
        EXPECT_EQ(indirect_form(*code), c.indirect) << c.text;
        EXPECT_EQ(deletes_files(*code), c.deletes) << c.text;
        EXPECT_EQ(names_unfixed_path(*code), c.unfixed) << c.text;
    }
}

}  // namespace
}  // namespace vellumora::guard
