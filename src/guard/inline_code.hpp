#pragma once
// The code an interpreter runs without a file of its own, and what the guard reads in it:
// python's -c, perl's, ruby's, lua's, Rscript's and julia's -e, node's -e and --eval (deno eval,
// bun -e), php's -r, awk's program, pwsh's -c, and code handed on standard input by a
// here-document or here-string. Code read through a pipe is unseen.
//
// What the reading tells: the network interfaces the code names (its modules, however imported,
// and the functions that open connections or resolve names), the forms that build what the code
// calls at run time or start other programs (eval, __import__ of a built name, require of a
// variable, getattr, system, subprocess, ...), the functions that delete, move or empty files,
// and whether it may reach a path the guard cannot fix (the home named in any way, "~", "..", an
// absolute path, a folder change, characters built from numbers). The patterns of awk, perl and
// ruby that run no code are no paths and are not read for these.
//
// Pure; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "guard/options.hpp"
#include "guard/shell_words.hpp"

namespace vellumora::guard {

struct InlineCode {
    std::string_view program;  // the interpreter as the command names it
    std::string_view family;   // "python", "perl", "node", "ruby", "php", "lua", "awk", "r",
                               // "julia", "tcl" or "powershell"
    std::string code;          // every piece of inline code, one per line
    bool unseen = false;       // the code comes through a pipe from the command before
    std::string module;        // python's -m module, when it runs one (then there is no code)
};

// The inline code of command `c`, its words read by its program's row (`r`); none when the
// interpreter runs a script file, or the program is no interpreter.
[[nodiscard]] std::optional<InlineCode> inline_code(const ShellCommand& c, const OptionReading& r);

// The first network module or interface the code names.
[[nodiscard]] std::optional<std::string_view> network_name(const InlineCode& code);
// The first form that builds what the code calls at run time, or starts another program.
[[nodiscard]] std::optional<std::string_view> indirect_form(const InlineCode& code);
// Whether the code names a function that deletes, moves or empties files.
[[nodiscard]] bool deletes_files(const InlineCode& code);
// Whether the code may reach a path the guard cannot fix.
[[nodiscard]] bool names_unfixed_path(const InlineCode& code);

}  // namespace vellumora::guard
