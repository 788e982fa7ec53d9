#include "guard/inline_code.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <vector>

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;
using Names = std::span<const std::string_view>;

bool one_of(std::string_view w, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), w) != names.end();
}

bool versioned(std::string_view program, std::string_view base) {
    if (!program.starts_with(base)) return false;
    const auto rest = program.substr(base.size());
    return rest.find_first_not_of("0123456789.") == npos;
}

std::optional<std::string_view> family_of(std::string_view program) {
    if (versioned(program, "python") || versioned(program, "pypy")) return "python";
    if (versioned(program, "perl")) return "perl";
    if (one_of(program, {"node", "nodejs", "deno", "bun"})) return "node";
    if (versioned(program, "ruby")) return "ruby";
    if (versioned(program, "php")) return "php";
    if (versioned(program, "lua") || program == "luajit") return "lua";
    if (one_of(program, {"awk", "gawk", "mawk", "nawk"})) return "awk";
    if (one_of(program, {"Rscript", "R"})) return "r";
    if (versioned(program, "julia")) return "julia";
    if (one_of(program, {"tclsh", "wish", "expect"})) return "tcl";
    if (one_of(program, {"pwsh", "powershell"})) return "powershell";
    return std::nullopt;
}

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

struct FamilyNames {
    std::string_view family;
    Names indirect;
    Names deletes;
};

constexpr FamilyNames kFamilyNames[] = {
    {"python", kPythonIndirect, kPythonDeletes},
    {"perl", kPerlIndirect, kPerlDeletes},
    {"node", kNodeIndirect, kNodeDeletes},
    {"ruby", kRubyIndirect, kRubyDeletes},
    {"php", kPhpIndirect, kPhpDeletes},
    {"lua", kLuaIndirect, kLuaDeletes},
    {"awk", kAwkIndirect, Names{}},
    {"r", kRIndirect, kRDeletes},
    {"julia", kJuliaIndirect, kJuliaDeletes},
    {"tcl", kTclIndirect, kTclDeletes},
};

const FamilyNames* names_of(std::string_view family) {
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

// The word after an option letter: the rest of its word, or the next word.
std::string value_after(const std::vector<std::string>& words, std::size_t& k, std::size_t at) {
    const std::string& w = words[k];
    if (at + 1 < w.size()) return w.substr(at + 1);
    if (k + 1 < words.size()) return words[++k];
    return {};
}

void add_code(InlineCode& out, std::string_view code) {
    if (!out.code.empty()) out.code += '\n';
    out.code += code;
}

// The letters of a family's short options, which may run together ("-lne 'code'").
struct ShortOptions {
    std::string_view code;    // take the code: the rest of the word, or the next word
    std::string_view spaced;  // take a value: the rest of the word, or the next word
    std::string_view joined;  // take the rest of the word only
    std::string_view digits;  // take the digits that follow only
    std::string_view module;  // load a module or library named like a value
};

// Reads the options after the interpreter, gathering the code into `out`. False when the first
// word after them is a script file (and no code was given).
bool read_options(const std::vector<std::string>& words, std::size_t& k, InlineCode& out,
                  const ShortOptions& letters, bool& has_code) {
    for (; k < words.size(); ++k) {
        const std::string& w = words[k];
        if (w == "--") {
            ++k;
            break;
        }
        if (w == "-") return true;  // standard input
        if (w.size() < 2 || w[0] != '-') break;
        if (w[1] == '-') {
            const std::string_view name(w);
            if (one_of(name, {"--eval", "--print", "--command", "--source"}) &&
                k + 1 < words.size()) {
                add_code(out, words[++k]);
                has_code = true;
            } else if (name.starts_with("--eval=") || name.starts_with("--print=")) {
                add_code(out, name.substr(name.find('=') + 1));
                has_code = true;
            } else if (one_of(name, {"--require", "--import", "--include"}) &&
                       k + 1 < words.size()) {
                add_code(out, "require('" + words[++k] + "')");
            }
            continue;
        }
        for (std::size_t j = 1; j < w.size(); ++j) {
            const char c = w[j];
            if (letters.code.find(c) != npos) {
                add_code(out, value_after(words, k, j));
                has_code = true;
                break;
            }
            if (letters.module.find(c) != npos) {
                add_code(out, "require('" + value_after(words, k, j) + "')");
                break;
            }
            if (letters.spaced.find(c) != npos) {
                (void)value_after(words, k, j);
                break;
            }
            if (letters.joined.find(c) != npos) break;
            if (letters.digits.find(c) != npos) {
                while (j + 1 < w.size() && w[j + 1] >= '0' && w[j + 1] <= '9') ++j;
            }
        }
    }
    return has_code || k >= words.size();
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

}  // namespace

std::optional<InlineCode> inline_code(const ShellCommand& c, std::size_t p) {
    const auto& words = c.words;
    if (p >= words.size()) return std::nullopt;
    InlineCode out;
    out.program = program_name(words[p]);
    const auto family = family_of(out.program);
    if (!family) return std::nullopt;
    out.family = *family;
    std::size_t k = p + 1;
    bool has_code = false;
    if (out.family == "python") {
        for (; k < words.size(); ++k) {
            const std::string& w = words[k];
            if (w == "-") break;
            if (w.size() < 2 || w[0] != '-') return script_input(c, k, out);  // a script
            if (w[1] == '-') continue;
            bool done = false;
            for (std::size_t j = 1; j < w.size() && !done; ++j) {
                const char ch = w[j];
                if (ch == 'c') {
                    add_code(out, value_after(words, k, j));
                    return out;
                }
                if (ch == 'm') {
                    out.module = value_after(words, k, j);
                    return out;
                }
                if (ch == 'W' || ch == 'X' || ch == 'Q') {
                    (void)value_after(words, k, j);
                    done = true;
                }
            }
        }
    } else if (out.family == "perl") {
        // -M and -m load a module before the code.
        const bool script = !read_options(words, k, out, {"eE", "I", "xiCd", "l0", "Mm"}, has_code);
        if (script) return script_input(c, k, out);
        if (has_code) return out;
    } else if (out.family == "ruby") {
        const bool script = !read_options(words, k, out, {"e", "ICE", "xFK", "0", "r"}, has_code);
        if (script) return script_input(c, k, out);
        if (has_code) return out;
    } else if (out.family == "lua") {
        const bool script = !read_options(words, k, out, {"e", "", "", "", "l"}, has_code);
        if (script) return script_input(c, k, out);
        if (has_code) return out;
    } else if (out.family == "node") {
        if (out.program == "deno") {
            if (k < words.size() && words[k] == "eval") {
                ++k;
                while (k < words.size() && words[k].starts_with('-')) ++k;
                if (k < words.size()) add_code(out, words[k]);
                return out;
            }
            return std::nullopt;
        }
        const bool script = !read_options(words, k, out, {"ep", "", "", "", "r"}, has_code);
        if (script) return script_input(c, k, out);
        if (has_code) return out;
    } else if (out.family == "php") {
        const bool script = !read_options(words, k, out, {"rBRE", "cdSzt", "", "", ""}, has_code);
        if (script) return script_input(c, k, out);
        if (has_code) return out;
    } else if (out.family == "r" || out.family == "julia") {
        const bool script = !read_options(words, k, out, {"eE", "", "", "", ""}, has_code);
        if (script) return script_input(c, k, out);
        if (has_code) return out;
    } else if (out.family == "tcl") {
        const bool script = !read_options(words, k, out, {"c", "", "", "", ""}, has_code);
        if (script) return script_input(c, k, out);
        if (has_code) return out;
    } else if (out.family == "powershell") {
        for (; k < words.size(); ++k) {
            std::string lower(words[k]);
            for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
            if (one_of(lower, {"-c", "-command", "-e", "-ec", "-encodedcommand"})) {
                std::string joined;
                for (++k; k < words.size(); ++k) joined += words[k] + " ";
                add_code(out, joined);
                return out;
            }
            if (one_of(lower, {"-f", "-file"})) return std::nullopt;
        }
    } else if (out.family == "awk") {
        bool from_file = false;
        for (; k < words.size(); ++k) {
            const std::string& w = words[k];
            if (w == "--") {
                ++k;
                break;
            }
            if (w.size() < 2 || w[0] != '-') break;
            if (w == "-f" || w.starts_with("--file")) from_file = true;
            if (w == "-e" || w == "--source") {
                if (k + 1 < words.size()) add_code(out, words[++k]);
                has_code = true;
                continue;
            }
            if ((w == "-F" || w == "-v" || w == "-f" || w == "-i" || w == "-l") &&
                k + 1 < words.size()) {
                ++k;
            }
        }
        if (!has_code && !from_file && k < words.size()) add_code(out, words[k]);
        if (out.code.empty()) return std::nullopt;
        return out;
    }
    // No code on the command line: the code comes on standard input.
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
    return first_word(code.code, kNetworkNames);
}

std::optional<std::string_view> indirect_form(const InlineCode& code) {
    if (code.family == "powershell") return code.program;
    const auto* names = names_of(code.family);
    std::optional<std::string_view> form =
        names == nullptr ? std::nullopt : first_word(code.code, names->indirect);
    if (form) return form;
    const std::string_view text = code.code;
    for (const auto name : {"__import__", "require", "import"}) {
        if (find_word(text, name) != npos && !calls_with_literals_only(text, name)) {
            if (std::string_view(name) == "import" && code.family != "node") continue;
            return name;
        }
    }
    if (code.family == "php") {
        // A function called through a variable: "$f(...)".
        for (std::size_t k = text.find('$'); k != npos; k = text.find('$', k + 1)) {
            std::size_t j = k + 1;
            while (j < text.size() && is_identifier_char(text[j])) ++j;
            if (j > k + 1 && j < text.size() && text[j] == '(') return "$";
        }
    }
    if ((code.family == "node" || code.family == "ruby") && computed_member(text)) return "[";
    // awk's and tcl's pipes run a command: "print | \"sort\"", "open |cmd" ("||" is an or).
    if (code.family == "awk" || code.family == "tcl") {
        for (std::size_t k = text.find('|'); k != npos; k = text.find('|', k + 1)) {
            if (k + 1 < text.size() && text[k + 1] == '|') {
                ++k;
                continue;
            }
            return "|";
        }
    }
    return std::nullopt;
}

bool deletes_files(const InlineCode& code) {
    const auto* names = names_of(code.family);
    return names != nullptr && first_word(code.code, names->deletes).has_value();
}

bool names_unfixed_path(const InlineCode& code) {
    const std::string_view text = code.code;
    if (text.find('~') != npos || text.find("..") != npos) return true;
    if (holds_absolute_path(text)) return true;
    return first_word(text, kUnfixedPathNames).has_value();
}

}  // namespace vellumora::guard
