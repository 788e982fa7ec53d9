#include "guard/inline_code.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/text.hpp"

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;
using Names = std::span<const std::string_view>;

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where `name` first occurs in `code` at or after `from` as a word of its own; npos when it does
// not.
std::size_t find_word(std::string_view code, std::string_view name, std::size_t from = 0) {
    for (auto at = code.find(name, from); at != npos; at = code.find(name, at + 1)) {
        const auto end = at + name.size();
        const bool starts =
            at == 0 || !is_identifier_char(code[at - 1]) || !is_identifier_char(name.front());
        const bool ends = end == code.size() || !is_identifier_char(code[end]) ||
                          !is_identifier_char(name.back());
        if (starts && ends) return at;
    }
    return npos;
}

// The name of `names` that occurs first in `code`.
std::optional<std::string_view> first_word(std::string_view code, Names names) {
    std::optional<std::string_view> first;
    std::size_t first_at = npos;
    for (const auto name : names) {
        const auto at = find_word(code, name);
        if (at < first_at) {
            first_at = at;
            first = name;
        }
    }
    return first;
}

std::size_t skip_blanks(std::string_view code, std::size_t k) {
    while (k < code.size() && (code[k] == ' ' || code[k] == '\t')) ++k;
    return k;
}

// Whether every call of `name` in the code takes a plain quoted name ("require('fs')",
// "__import__(\"os\")", "require 'socket'", perl's "require Foo::Bar"): a name built of pieces
// or held in a variable is chosen only when the code runs.
bool calls_with_literals_only(std::string_view code, std::string_view name) {
    for (std::size_t at = find_word(code, name); at != npos;
         at = find_word(code, name, at + name.size())) {
        std::size_t k = skip_blanks(code, at + name.size());
        const bool paren = k < code.size() && code[k] == '(';
        if (paren) k = skip_blanks(code, k + 1);
        if (k >= code.size()) {
            if (paren) return false;
            continue;
        }
        const char q = code[k];
        if (q == '\'' || q == '"' || q == '`') {
            const auto close = code.find(q, k + 1);
            if (close == npos) return false;
            if (code.substr(k + 1, close - k - 1).find_first_of("$#{") != npos) return false;
            k = skip_blanks(code, close + 1);
            if (k < code.size() && code[k] == '+') return false;  // joined with more
            // "'a' . 'b'" joins texts in perl and php
            if (k < code.size() && code[k] == '.' && skip_blanks(code, k + 1) < code.size() &&
                (code[skip_blanks(code, k + 1)] == '\'' || code[skip_blanks(code, k + 1)] == '"')) {
                return false;
            }
        } else if (!paren && q >= 'A' && q <= 'Z') {
            continue;  // a module named by its bareword
        } else if (!(paren && q == ')')) {
            return false;
        }
    }
    return true;
}

// Member access by a computed name ("fs[x]", "os['un' + 'link']"): a literal or a number inside
// the brackets is no such access.
bool computed_member(std::string_view code) {
    for (std::size_t k = 1; k < code.size(); ++k) {
        if (code[k] != '[') continue;
        const char before = code[k - 1];
        if (!is_identifier_char(before) && before != ')' && before != ']') continue;
        std::size_t j = k + 1;
        while (j < code.size() && code[j] == ' ') ++j;
        if (j >= code.size()) return true;
        if (code[j] >= '0' && code[j] <= '9') continue;
        if (code[j] == ']') continue;
        if (code[j] == '\'' || code[j] == '"') {
            const auto close = code.find(code[j], j + 1);
            if (close == npos) return true;
            std::size_t after = close + 1;
            while (after < code.size() && code[after] == ' ') ++after;
            if (after < code.size() && code[after] == ']') continue;
        }
        return true;
    }
    return false;
}

// Module and interface names of the socket, HTTP, URL, mail and name-lookup libraries.
constexpr std::string_view kNetworkNames[] = {
    "socket",
    "Socket",
    "http",
    "https",
    "http2",
    "HTTP",
    "urllib",
    "urllib2",
    "urllib3",
    "requests",
    "httpx",
    "aiohttp",
    "httplib",
    "httplib2",
    "ftplib",
    "smtplib",
    "poplib",
    "imaplib",
    "nntplib",
    "telnetlib",
    "socketserver",
    "SocketServer",
    "xmlrpc",
    "websocket",
    "websockets",
    "WebSocket",
    "urlopen",
    "paramiko",
    "pycurl",
    "webbrowser",
    "ssl",
    "net",
    "Net",
    "dgram",
    "tls",
    "dns",
    "fetch",
    "axios",
    "undici",
    "XMLHttpRequest",
    "EventSource",
    "sendBeacon",
    "LWP",
    "TCPSocket",
    "UDPSocket",
    "TCPServer",
    "WEBrick",
    "uri",
    "URI",
    "Resolv",
    "open-uri",
    "fsockopen",
    "pfsockopen",
    "curl_init",
    "curl_exec",
    "curl",
    "stream_socket_client",
    "stream_socket_server",
    "socket_create",
    "gethostbyname",
    "gethostbyaddr",
    "getaddrinfo",
    "download",
    "url",
    "httr",
    "socketConnection",
    "Sockets",
    "HTTP::Tiny",
    "Invoke-WebRequest",
    "httpd",
    "/inet/",
    "/inet4/",
    "/inet6/",
    "/dev/tcp/",
    "/dev/udp/",
};

// What each language names when its code builds calls at run time or starts other programs, and
// its functions that delete, move or empty files.
constexpr std::string_view kPythonIndirect[] = {
    "importlib",
    "import_module",
    "exec",
    "eval",
    "compile",
    "getattr",
    "globals",
    "locals",
    "vars",
    "__builtins__",
    "builtins",
    "__dict__",
    "__getattribute__",
    "sys.modules",
    "runpy",
    "ctypes",
    "cffi",
    "marshal",
    "pickle",
    "subprocess",
    "system",
    "popen",
    "spawnl",
    "spawnlp",
    "spawnv",
    "spawnvp",
    "execv",
    "execve",
    "execvp",
    "execvpe",
    "execl",
    "execle",
    "execlp",
    "execlpe",
    "posix_spawn",
    "posix_spawnp",
    "pty",
    "getoutput",
    "getstatusoutput",
    "startfile",
    "breakpoint",
};
constexpr std::string_view kPythonDeletes[] = {
    "remove",  "unlink",     "rmdir", "removedirs", "rmtree",    "rename",
    "renames", "os.replace", "move",  "truncate",   "ftruncate", "send2trash",
};
constexpr std::string_view kPerlIndirect[] = {
    "eval", "system", "exec", "qx", "`",          "readpipe", "fork",   "syscall",
    "can",  "&{",     "&$",   "*{", "@{[",        "${\\",     "-|",     "|-",
    "\"|",  "'|",     "|\"",  "|'", "DynaLoader", "XSLoader", "Symbol", "do",
};
constexpr std::string_view kPerlDeletes[] = {
    "unlink", "rmdir", "rmtree", "remove_tree", "rename", "move", "mv", "truncate",
};
constexpr std::string_view kNodeIndirect[] = {
    "eval",
    "Function",
    "process.binding",
    "_linkedBinding",
    "process.dlopen",
    "globalThis",
    "global",
    "vm",
    "runInThisContext",
    "runInNewContext",
    "child_process",
    "execSync",
    "execFile",
    "execFileSync",
    "spawn",
    "spawnSync",
    "fork",
    "exec",
    "Worker",
    "constructor",
    "Reflect",
    "Deno.run",
    "Deno.Command",
    "Bun.spawn",
    "$`",
};
constexpr std::string_view kNodeDeletes[] = {
    "rm",           "rmSync",        "unlink",     "unlinkSync", "rmdir",
    "rmdirSync",    "rename",        "renameSync", "truncate",   "truncateSync",
    "ftruncate",    "ftruncateSync", "remove",     "removeSync", "emptyDir",
    "emptyDirSync", "move",          "moveSync",   "rimraf",     "trash",
};
constexpr std::string_view kRubyIndirect[] = {
    "eval",     "instance_eval", "class_eval",  "module_eval", "instance_exec", "send",
    "__send__", "public_send",   "const_get",   "method",      "define_method", "load",
    "system",   "exec",          "spawn",       "fork",        "popen",         "popen3",
    "Open3",    "\"|",           "'|",          "PTY",         "syscall",       "`",
    "%x",       "Kernel",        "ObjectSpace", "binding",     "Fiddle",
};
constexpr std::string_view kRubyDeletes[] = {
    "delete",      "unlink", "rm",     "rm_r",       "rm_rf",        "rm_f",
    "rmtree",      "rmdir",  "remove", "remove_dir", "remove_entry", "remove_entry_secure",
    "remove_file", "rename", "mv",     "move",       "truncate",
};
constexpr std::string_view kPhpIndirect[] = {
    "eval",
    "assert",
    "create_function",
    "call_user_func",
    "call_user_func_array",
    "system",
    "exec",
    "shell_exec",
    "passthru",
    "popen",
    "proc_open",
    "pcntl_exec",
    "`",
    "$$",
    "ReflectionFunction",
    "FFI",
    "include",
    "include_once",
    "require_once",
};
constexpr std::string_view kPhpDeletes[] = {
    "unlink",
    "rmdir",
    "rename",
    "ftruncate",
};
constexpr std::string_view kLuaIndirect[] = {
    "load",    "loadstring", "loadfile", "dofile",  "execute", "popen",  "debug",
    "loadlib", "_G",         "_ENV",     "getfenv", "setfenv", "rawget",
};
constexpr std::string_view kLuaDeletes[] = {
    "remove",
    "rename",
};
constexpr std::string_view kAwkIndirect[] = {
    "system",
    "@load",
};
constexpr std::string_view kRIndirect[] = {
    "system", "system2",     "shell",     "eval", "parse",    "do.call",
    "get",    "getFunction", "match.fun", "pipe", "dyn.load", "source",
};
constexpr std::string_view kRDeletes[] = {
    "unlink",
    "file.remove",
    "file.rename",
};
constexpr std::string_view kJuliaIndirect[] = {
    "run", "eval", "include", "Meta", "ccall", "@eval", "`", "pipeline",
};
constexpr std::string_view kJuliaDeletes[] = {
    "rm",
    "mv",
};
constexpr std::string_view kTclIndirect[] = {
    "exec", "eval", "uplevel", "subst", "spawn",
};
constexpr std::string_view kTclDeletes[] = {
    "delete",
    "rename",
};

// How a language's code calls what it names at run time, beside its indirect names.
enum Trait : std::uint8_t {
    kComputedMembers = 1 << 0,  // "x[name]" calls a member chosen at run time (node, ruby)
    kVariableCalls = 1 << 1,    // "$f(...)" calls the function a variable names (php)
    kPipesRun = 1 << 2,         // "print | cmd" and "open |cmd" run a command (awk, tcl)
    kAllIndirect = 1 << 3,      // any of its code can do anything (PowerShell)
    kImportCalls = 1 << 4,      // "import(name)" loads a module chosen at run time (node)
};

struct FamilyNames {
    Family family;
    std::string_view name;
    Names indirect;
    Names deletes;
    std::uint8_t traits = 0;
};

constexpr FamilyNames kFamilyNames[] = {
    {Family::Python, "python", kPythonIndirect, kPythonDeletes},
    {Family::Perl, "perl", kPerlIndirect, kPerlDeletes},
    {Family::Node, "node", kNodeIndirect, kNodeDeletes, kComputedMembers | kImportCalls},
    {Family::Ruby, "ruby", kRubyIndirect, kRubyDeletes, kComputedMembers},
    {Family::Php, "php", kPhpIndirect, kPhpDeletes, kVariableCalls},
    {Family::Lua, "lua", kLuaIndirect, kLuaDeletes},
    {Family::Awk, "awk", kAwkIndirect, Names{}, kPipesRun},
    {Family::R, "r", kRIndirect, kRDeletes},
    {Family::Julia, "julia", kJuliaIndirect, kJuliaDeletes},
    {Family::Tcl, "tcl", kTclIndirect, kTclDeletes, kPipesRun},
    {Family::PowerShell, "powershell", Names{}, Names{}, kAllIndirect},
};

const FamilyNames* names_of(std::string_view family) {
    for (const auto& f : kFamilyNames) {
        if (f.name == family) return &f;
    }
    return nullptr;
}

const FamilyNames* names_of(Family family) {
    for (const auto& f : kFamilyNames) {
        if (f.family == family) return &f;
    }
    return nullptr;
}

// Names by which code finds the home folder or moves its own folder, and the ways of building
// text from numbers or encodings, which can spell any path.
constexpr std::string_view kUnfixedPathNames[] = {
    "HOME",     "home",      "homedir",  "expanduser", "expand_path", "USERPROFILE", "getpwuid",
    "getpwnam", "getpwent",  "getlogin", "getuser",    "USER",        "LOGNAME",     "environ",
    "getenv",   "ENV",       "env",      "chdir",      "sep",         "chr",         "fromCharCode",
    "fromhex",  "unhexlify", "decode",   "b64decode",  "atob",        "pack",        "dirname",
    "parent",   "parents",   "Dir",      "cd",         "setwd",       "fs::path",
};

// Whether the code holds an absolute path: a "/" that starts a quoted text, a glob or a word.
bool holds_absolute_path(std::string_view code) {
    for (std::size_t k = 0; k < code.size(); ++k) {
        if (code[k] != '/') continue;
        const char before = k == 0 ? ' ' : code[k - 1];
        if (std::string_view("'\"`<( =,[").find(before) == npos) continue;
        const char after = k + 1 < code.size() ? code[k + 1] : '\'';
        // "/x/" between spaces or after "=" is perl's or sed's pattern, not a path.
        if (after == '/' || after == ' ') continue;
        return true;
    }
    return false;
}

void add_code(InlineCode& out, std::string_view code) {
    if (!out.code.empty()) out.code += '\n';
    out.code += code;
}

// A script operand that is the code's input after all: standard input by name, or the output of
// another command ("python3 <(curl ...)").
std::optional<InlineCode> script_input(const ShellCommand& c, std::size_t k, InlineCode out) {
    if (k >= c.words.size()) return std::nullopt;
    const std::string_view w = c.words[k];
    if (c.word_notes[k].unknown & kWordSubstitution) {
        out.unseen = true;
        return out;
    }
    if (w != "/dev/stdin" && w != "/dev/fd/0" && w != "/proc/self/fd/0") return std::nullopt;
    if (!c.input.empty()) {
        add_code(out, c.input);
        return out;
    }
    if (!c.piped) return std::nullopt;
    out.unseen = true;
    return out;
}

// PowerShell's options are words of any letter case; its code is every word after -Command
// (or -EncodedCommand), each followed by a space.
std::optional<InlineCode> powershell_code(const ShellCommand& c, const OptionReading& r,
                                          InlineCode out) {
    for (std::size_t k = r.program + 1; k < c.words.size(); ++k) {
        const std::string lower = ascii_lower(c.words[k]);
        if (one_of(lower, r.row->script_options)) return std::nullopt;
        if (!one_of(lower, r.row->code_options)) continue;
        std::string joined;
        for (++k; k < c.words.size(); ++k) joined += c.words[k] + " ";
        add_code(out, joined);
        return out;
    }
    return std::nullopt;
}

// A function called through a variable: "$f(...)".
bool calls_through_variable(std::string_view text) {
    for (std::size_t k = text.find('$'); k != npos; k = text.find('$', k + 1)) {
        std::size_t j = k + 1;
        while (j < text.size() && is_identifier_char(text[j])) ++j;
        if (j > k + 1 && j < text.size() && text[j] == '(') return true;
    }
    return false;
}

// awk's code without what names no path and runs nothing: its regular expressions ("/-->/",
// "$1 ~ /a|b/"), its match operators and its comments. Its strings stay ("getline < \"/x\"").
// A "/" after an operand divides; one that no "/" closes on its line stays.
std::string awk_without_patterns(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    char last = ' ';  // the last character outside blanks
    for (std::size_t k = 0; k < code.size(); ++k) {
        const char c = code[k];
        if (c == '"') {
            std::size_t end = k + 1;
            while (end < code.size() && code[end] != '"') end += code[end] == '\\' ? 2 : 1;
            out.append(code.substr(k, end + 1 - k));
            k = std::min(end, code.size());
            last = '"';
            continue;
        }
        if (c == '#') {
            while (k + 1 < code.size() && code[k + 1] != '\n') ++k;
            continue;
        }
        if (c == '~') {
            out += ' ';
            last = c;
            continue;
        }
        const bool after_operand =
            is_identifier_char(last) || last == ')' || last == ']' || last == '$' || last == '"';
        if (c == '/' && !after_operand) {
            std::size_t end = k + 1;
            bool bracket = false;
            while (end < code.size() && code[end] != '\n' && (bracket || code[end] != '/')) {
                if (code[end] == '\\') {
                    ++end;
                } else if (code[end] == '[') {
                    bracket = true;
                } else if (code[end] == ']') {
                    bracket = false;
                }
                ++end;
            }
            if (end < code.size() && code[end] == '/') {
                out += ' ';
                k = end;
                last = 'r';  // a pattern is an operand: a "/" after it divides
                continue;
            }
        }
        out += c;
        if (c != ' ' && c != '\t' && c != '\n') last = c;
    }
    return out;
}

// The two languages whose one-liners read lines with patterns ("perl -ne", "ruby -ne"): where a
// "/" opens a pattern and what in one runs code differ between them.
enum class Patterns : std::uint8_t { Perl, Ruby };

// The words after which a "/" opens a pattern rather than dividing.
constexpr std::string_view kPerlTermWords =
    " if unless while until and or not xor return split grep map print say push unshift join "
    "when for foreach ";
constexpr std::string_view kRubyTermWords =
    " if unless while until and or not when return puts print p split scan grep match sub gsub "
    "index slice then else elsif do in ";

// The delimiters perl's quote-like operators (m, qr, s, tr, y, q, ...) and ruby's % literals
// are read with here; the comma last.
constexpr std::string_view kQuoteDelimiters = "/|!#{([<:,";

// The closing delimiter of the part of the code that opens at `open`: a bracket closes with its
// pair, nested; npos when the line ends first.
std::size_t part_end(std::string_view code, std::size_t open) {
    const char d = code[open];
    const char close = d == '{' ? '}' : d == '(' ? ')' : d == '[' ? ']' : d == '<' ? '>' : d;
    int depth = 0;
    for (std::size_t k = open + 1; k < code.size(); ++k) {
        const char c = code[k];
        if (c == '\\') {
            ++k;
        } else if (c == '\n') {
            return npos;
        } else if (c == close) {
            if (depth == 0) return k;
            --depth;
        } else if (c == d) {
            ++depth;
        }
    }
    return npos;
}

// Whether a pattern or replacement runs code when it is used. In perl: code blocks
// ("(?{...})") and the interpolations whose subscripts or blocks are evaluated ("@{[ ... ]}",
// "$h{f()}"), while a "$" that anchors and the groups a match captured ($1, $&) run nothing. In
// ruby: an interpolated block ("#{...}").
bool part_runs_code(std::string_view part, Patterns language) {
    for (std::size_t k = 0; k < part.size(); ++k) {
        const char c = part[k];
        if (c == '\\') {
            ++k;
            continue;
        }
        if (language == Patterns::Ruby) {
            if (part.substr(k).starts_with("#{")) return true;
            continue;
        }
        if (c == '@' || part.substr(k).starts_with("(?{") || part.substr(k).starts_with("(??{")) {
            return true;
        }
        if (c != '$' || k + 1 == part.size()) continue;
        const char next = part[k + 1];
        if (next == ')' || next == '|' || next == '&') continue;
        if (next < '0' || next > '9') return true;
        std::size_t end = k + 1;
        while (end < part.size() && part[end] >= '0' && part[end] <= '9') ++end;
        if (end < part.size() && (part[end] == '[' || part[end] == '{')) return true;
        k = end - 1;
    }
    return false;
}

// The index of the last flag letter after the delimiter at `k`, or `k`.
std::size_t after_flags(std::string_view code, std::size_t k) {
    while (k + 1 < code.size() && code[k + 1] >= 'a' && code[k + 1] <= 'z') ++k;
    return k;
}

// A quote-like operator of perl (`op` is m, qr, s, tr or y) whose first delimiter stands at
// `at`, read into `out`: its patterns and character lists as a blank, a replacement kept as it
// is where it is code (the "e" flag) or runs code. The index of its last character; none when
// it is not closed on its line or its pattern runs code, and it is then read as code.
std::optional<std::size_t> perl_quote_like(std::string_view code, std::string_view op,
                                           std::size_t at, std::string& out) {
    const auto first_end = part_end(code, at);
    if (first_end == npos) return std::nullopt;
    const bool lists = op == "tr" || op == "y";
    if (!lists && part_runs_code(code.substr(at + 1, first_end - at - 1), Patterns::Perl)) {
        return std::nullopt;
    }
    if (op == "m" || op == "qr") {
        out += ' ';
        return after_flags(code, first_end);
    }
    // The second part: after the first's closing delimiter, or its own bracket after blanks.
    std::size_t second = first_end;
    if (code[first_end] != code[at]) {
        second = skip_blanks(code, first_end + 1);
        if (second >= code.size() || kQuoteDelimiters.find(code[second]) == npos) {
            return std::nullopt;
        }
    }
    const auto second_end = part_end(code, second);
    if (second_end == npos) return std::nullopt;
    const auto last = after_flags(code, second_end);
    const auto replacement = code.substr(second + 1, second_end - second - 1);
    const bool evaluated = code.substr(second_end + 1, last - second_end).find('e') != npos;
    out += ' ';
    if (!lists && (evaluated || part_runs_code(replacement, Patterns::Perl))) {
        out += replacement;
        out += ' ';
    }
    return last;
}

// perl's or ruby's code without what names no path and runs nothing: its patterns ("/-->/",
// perl's "m{^/srv/}" and "qr/x/", ruby's "%r{x}"), perl's substitutions' patterns and plain
// replacements and its transliterations, and the match operators. Its strings and quoted texts
// stay, and so does a part that runs code or that no delimiter closes on its line; a "/" after an
// operand (a variable, a number, a bracket, a word that is no operator taking a pattern)
// divides. Code with a here-document or data after its end, whose lines this reading does not
// follow, stays whole.
std::string without_patterns(std::string_view code, Patterns language) {
    if (code.find("<<") != npos || code.find("__END__") != npos || code.find("__DATA__") != npos) {
        return std::string(code);
    }
    const bool perl = language == Patterns::Perl;
    const std::string_view term_words = perl ? kPerlTermWords : kRubyTermWords;
    std::string out;
    out.reserve(code.size());
    bool term = true;  // a "/" here opens a pattern
    // Copies the part that opens at `from` and closes at `to` as it is.
    const auto keep = [&](std::size_t from, std::size_t to) {
        out.append(code.substr(from, to + 1 - from));
        term = false;
        return to;
    };
    for (std::size_t k = 0; k < code.size(); ++k) {
        const char c = code[k];
        if (c == '"' || c == '\'' || c == '`') {
            std::size_t end = k + 1;
            while (end < code.size() && code[end] != c) end += code[end] == '\\' ? 2 : 1;
            k = keep(k, std::min(end, code.size() - 1));
            continue;
        }
        if ((c == '=' || c == '!') && k + 1 < code.size() && code[k + 1] == '~') {
            out += c;
            out += ' ';
            ++k;
            term = true;
            continue;
        }
        if (!perl && c == '%' && term && k + 1 < code.size()) {
            // ruby's %r{...} is a pattern; %q(...), %w[...], %(...) and the like are texts.
            const char kind = code[k + 1];
            const bool lettered = std::string_view("rqQwWiIxs").find(kind) != npos;
            const std::size_t open = lettered ? k + 2 : k + 1;
            if (open < code.size() && kQuoteDelimiters.find(code[open]) != npos) {
                const auto close = part_end(code, open);
                if (close == npos) return std::string(code);
                if (kind == 'r' &&
                    !part_runs_code(code.substr(open + 1, close - open - 1), language)) {
                    out += ' ';
                    k = after_flags(code, close);
                    term = false;
                } else {
                    k = keep(k, close);
                }
                continue;
            }
        }
        if (is_identifier_char(c)) {
            std::size_t end = k;
            while (end < code.size() && is_identifier_char(code[end])) ++end;
            const std::string_view word = code.substr(k, end - k);
            const char before = k == 0 ? ' ' : code[k - 1];
            // Not a variable, a sub, a method, a package's name or a hash key.
            const bool bare = std::string_view("$@%&*:>").find(before) == npos;
            const bool delimited = end < code.size() && kQuoteDelimiters.find(code[end]) != npos;
            if (perl && bare && delimited && one_of(word, " q qq qw qx ")) {
                // A quoted text, read as a string is.
                const auto close = part_end(code, end);
                if (close == npos) return std::string(code);
                k = keep(k, close);
                continue;
            }
            // y and tr are not read with a comma, which stands after a bare word of a list more
            // often.
            const bool lists = word == "y" || word == "tr";
            if (perl && bare && delimited && one_of(word, " m qr s tr y ") &&
                (!lists || code[end] != ',')) {
                if (const auto last = perl_quote_like(code, word, end, out)) {
                    k = *last;
                    term = false;
                    continue;
                }
            }
            out.append(word);
            term = bare && one_of(word, term_words);
            k = end - 1;
            continue;
        }
        if (perl && c == '<' && term) {
            // A glob or a read of a handle ("</etc/*.conf>", "<STDIN>"): read as written.
            const auto close = code.find_first_of(">\n", k);
            if (close != npos && code[close] == '>') {
                k = keep(k, close);
                continue;
            }
        }
        if (c == '/' && term) {
            const auto end = part_end(code, k);
            if (end != npos && !part_runs_code(code.substr(k + 1, end - k - 1), language)) {
                out += ' ';
                k = perl ? end : after_flags(code, end);
                term = false;
                continue;
            }
        }
        out += c;
        // A "/" after "<" is taken as a glob's path ("</etc/*>"), not as a pattern.
        if (c != ' ' && c != '\t' && c != '\n') {
            term = c != ')' && c != ']' && c != '}' && c != '<';
        }
    }
    return out;
}

// The code as the guard looks for names in it: awk's, perl's and ruby's without their patterns.
std::string_view readable(const InlineCode& code, std::string& buffer) {
    if (code.family == "awk") {
        buffer = awk_without_patterns(code.code);
    } else if (code.family == "perl" || code.family == "ruby") {
        buffer =
            without_patterns(code.code, code.family == "perl" ? Patterns::Perl : Patterns::Ruby);
    } else {
        return code.code;
    }
    return buffer;
}

// A pipe that runs a command: "print | \"sort\"", "open |cmd" ("||" is an or).
bool runs_a_pipe(std::string_view text) {
    for (std::size_t k = text.find('|'); k != npos; k = text.find('|', k + 1)) {
        if (k + 1 < text.size() && text[k + 1] == '|') {
            ++k;
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

std::optional<InlineCode> inline_code(const ShellCommand& c, const OptionReading& r) {
    const auto* names = names_of(r.row->family);
    if (names == nullptr || r.program >= c.words.size()) return std::nullopt;
    InlineCode out;
    out.program = program_name(c.words[r.program]);
    out.family = names->name;
    if (r.row->family == Family::PowerShell) return powershell_code(c, r, std::move(out));
    bool has_code = false;
    for (const auto& o : r.options) {
        if (!o.value) continue;
        if (r.row->family == Family::Python && o.letter == 'm') {
            out.module = *o.value;  // runs a module, not code
            return out;
        }
        if (option_is(o, r.row->code_options)) {
            add_code(out, *o.value);
            has_code = true;
            if (r.row->family == Family::Python) return out;  // what follows is its argv
        } else if (option_is(o, r.row->module_options)) {
            add_code(out, "require('" + std::string(*o.value) + "')");
        }
    }
    if (!has_code && r.has(r.row->script_options)) return std::nullopt;
    if (!has_code && r.row->code_operand && !r.operands.empty()) {
        add_code(out, c.words[r.operands.front()]);
        return out;
    }
    if (has_code) return out;
    // No code on the command line: a script, or the code on standard input.
    if (!r.operands.empty() && c.words[r.operands.front()] != "-") {
        return script_input(c, r.operands.front(), std::move(out));
    }
    if (!c.input.empty()) {
        add_code(out, c.input);
        return out;
    }
    if (c.piped) {
        out.unseen = true;
        return out;
    }
    return std::nullopt;
}

std::optional<std::string_view> network_name(const InlineCode& code) {
    std::string buffer;
    return first_word(readable(code, buffer), kNetworkNames);
}

std::optional<std::string_view> indirect_form(const InlineCode& code) {
    const auto* names = names_of(code.family);
    if (names == nullptr) return std::nullopt;
    if (names->traits & kAllIndirect) return code.program;
    std::string buffer;
    const std::string_view text = readable(code, buffer);
    if (auto form = first_word(text, names->indirect)) return form;
    for (const std::string_view name : {"__import__", "require", "import"}) {
        if (name == "import" && !(names->traits & kImportCalls)) continue;
        if (find_word(text, name) != npos && !calls_with_literals_only(text, name)) return name;
    }
    if ((names->traits & kVariableCalls) && calls_through_variable(text)) return "$";
    if ((names->traits & kComputedMembers) && computed_member(text)) return "[";
    if ((names->traits & kPipesRun) && runs_a_pipe(text)) return "|";
    return std::nullopt;
}

bool deletes_files(const InlineCode& code) {
    const auto* names = names_of(code.family);
    std::string buffer;
    return names != nullptr && first_word(readable(code, buffer), names->deletes).has_value();
}

bool names_unfixed_path(const InlineCode& code) {
    std::string buffer;
    const std::string_view text = readable(code, buffer);
    if (text.find('~') != npos || text.find("..") != npos) return true;
    if (holds_absolute_path(text)) return true;
    return first_word(text, kUnfixedPathNames).has_value();
}

}  // namespace vellumora::guard
