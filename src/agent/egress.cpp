/*
 * Finds the hosts a shell command would reach and words a one-line summary of that traffic.
 * Regexes run over a CommandText pull out targets such as URL hosts, buckets and ssh hosts, and a
 * separate pass labels the whole command as sending, downloading or just making contact. When no
 * target was found, the summary instead comes from the command split into shell words, looking at
 * its programs, options and inline code. The compiled patterns are shared by all calls and do not
 * change once built. The overloads that take a plain string wrap it in a CommandText and go
 * through the same code.
 */
#include "agent/egress.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "agent/command_text.hpp"
#include "agent/shell_words.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::agent {
namespace {

// The public hosts behind the bucket and registry forms.
constexpr std::string_view kS3Domain = "s3.amazonaws.com";
constexpr std::string_view kGcsDomain = "storage.googleapis.com";
constexpr std::string_view kNpmRegistry = "registry.npmjs.org";
constexpr std::string_view kCargoRegistry = "crates.io";

// These values index kPatterns and kPatternWords, so their order has to follow the rows of both.
// kPatternCount sizes the arrays and must stay last. A row missing at the end of either array
// still compiles and leaves an empty entry there.
enum Pattern : std::size_t {
    kUrl,
    kGitRemote,
    kS3,
    kGcs,
    kScpHost,
    kSshHost,
    kNpmPublish,
    kCargoPublish,
    kCurlSends,
    kWgetSends,
    kPatternCount,
};

// From kGitRemote to kSshHost, group 1 must be the host or bucket, because extract_egress_targets
// reads that group as the target. kUrl is read as a whole match, and the patterns after kSshHost
// are used for a yes or no answer.
constexpr std::array<std::string_view, kPatternCount> kPatterns = {
    R"re((?i)(?:https?|ftp)://[^\s'"<>|;&)]+)re",
    R"re(git@([^:\s'"]+):)re",
    R"re(s3://([^/\s'"]+))re",
    R"re(gs://([^/\s'"]+))re",
    R"re(\b(?:scp|rsync)\s+.*?(?:\S+@)?([a-zA-Z0-9][\w.-]*):)re",
    R"re(\bssh\s+(?:-\w+\s+\S+\s+)*(?:\S+@)?([a-zA-Z0-9][\w.-]*))re",
    R"re((?:^|[;&|]\s*|\n)\s*npm\s+publish\b)re",
    R"re((?:^|[;&|]\s*|\n)\s*cargo\s+publish\b)re",
    R"re((?i)\bcurl\b[^\n]*?(-X\s*(POST|PUT|PATCH)|--data\b|--data-raw|--data-binary|\s-d\s|\s-F\s|--form\b|--upload-file|\s-T\s))re",
    R"re((?i)\bwget\b[^\n]*?(--post-data|--post-file|--body-data|--body-file))re",
};

// For each pattern, the words it cannot match without (lower case), as groups of words that
// must all occur.
const std::array<std::vector<WordGroup>, kPatternCount> kPatternWords = {{
    {{"://"}},
    {{"git@"}},
    {{"s3://"}},
    {{"gs://"}},
    {{"scp", ":"}, {"rsync", ":"}},
    {{"ssh"}},
    {{"npm", "publish"}},
    {{"cargo", "publish"}},
    // Each of its options holds one of these: "--data" "-d", "--form" and "--upload-file" "-f".
    {{"curl", "-x"}, {"curl", "-d"}, {"curl", "-f"}, {"curl", "-t"}},
    {{"wget", "--post-"}, {"wget", "--body-"}},
}};

// `regex` stays empty when the pattern did not compile, so it has to be tested before use.
// `at_starts` can be empty even when `starts` is not Anywhere; CommandText::search then gets a
// null pointer and searches the whole text with `regex`.
struct CompiledPattern {
    std::optional<Regex> regex;
    CommandStarts starts = CommandStarts::Anywhere;
    std::optional<Regex> at_starts;  // for a pattern that matches only at command starts
};

// The table is built on the first call. Initialization of a function-local static runs once even
// when several threads arrive together, and later calls get the same constant table.
const std::array<CompiledPattern, kPatternCount>& patterns() {
    static const auto compiled = [] {
        std::array<CompiledPattern, kPatternCount> out;
        for (std::size_t i = 0; i < kPatternCount; ++i) {
            auto re = Regex::compile(kPatterns[i]);
            if (re) {
                out[i].regex = std::move(*re);
                // The npm and cargo patterns open with the separator group that gives
                // EachSeparator. The others give Anywhere and need no second, anchored regex.
                out[i].starts = command_starts_of(kPatterns[i]);
                if (out[i].starts != CommandStarts::Anywhere) {
                    if (auto a = Regex::compile(kPatterns[i], Regex::Anchoring::AtStart)) {
                        out[i].at_starts = std::move(*a);
                    }
                }
            } else {
                // The number logged is one above the enumerator's value, so pattern 1 is kUrl.
                logging::error("agent", fmt::format("egress pattern {} failed to compile: {}",
                                                    i + 1, re.error().text()));
            }
        }
        return out;
    }();
    return compiled;
}

// Keeps the target list free of duplicates, ignoring ASCII case. The first entry for a host wins
// along with its kind, so the order in which the patterns run decides which kind is reported.
void add_target(EgressTargets& out, std::string target, std::string_view kind) {
    if (target.empty()) return;
    for (const auto& t : out.targets) {
        if (ascii_iequals(t.target, target)) return;
    }
    out.targets.push_back({std::move(target), std::string(kind)});
}

// The host of a web address as matched: after "://", before the path, after any user
// information, inside IPv6 brackets or before the port; lower-cased.
std::string url_host(std::string_view url) {
    std::string_view rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find('/'));
    // The path is cut off before this, so the "@" in "host/@name" is not mistaken for the end of
    // user information.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        // An IPv6 address holds colons itself, so it is cut at the bracket and not at a colon:
        // "[::1]:80" gives "::1".
        rest = rest.substr(1);
        rest = rest.substr(0, rest.find(']'));
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    return to_lower_unicode(rest);
}

// Whether pattern `p` matches the command; Undecided when it could not be decided.
RegexOutcome search(Pattern p, const CommandText& text) {
    const auto& c = patterns()[p];
    // The word test spares the regex run for commands that cannot match. It holds only while
    // kPatternWords lists words that every match of the pattern contains, so a change to a pattern
    // needs a look at its words too.
    if (!c.regex || !text.may_hold(kPatternWords[p])) return RegexOutcome::NoMatch;
    return text.search(*c.regex, c.at_starts ? &*c.at_starts : nullptr, c.starts);
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto n : needles) {
        if (text.find(n) != std::string_view::npos) return true;
    }
    return false;
}

// The last word of the text between white space.
std::u32string last_word(std::string_view text) {
    // Works on code points so that Unicode white space of several bytes also separates words.
    // Trailing space is skipped first, and a text of nothing but space gives an empty word.
    const std::u32string cps = utf8_to_u32(text);
    std::size_t end = cps.size();
    while (end > 0 && is_unicode_space(cps[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !is_unicode_space(cps[begin - 1])) --begin;
    return cps.substr(begin, end - begin);
}

bool one_of(std::string_view w, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), w) != names.end();
}

bool sending_method(std::string_view method) {
    // Raises ASCII letters before comparing, so "post" counts as well. An empty method, as when
    // the option is the last word, gives false.
    std::string upper(method);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return one_of(upper, {"POST", "PUT", "PATCH"});
}

// curl or wget with an option that sends data (a body, a form, a file, a sending method).
bool sends_with_options(const std::vector<std::string>& words, std::size_t p) {
    // `p` must be a valid index into `words`; callers check it against the size first.
    const auto program = program_name(words[p]);
    const bool curl = program == "curl";
    if (!curl && program != "wget") return false;
    for (std::size_t k = p + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        // The next word is only looked at as a possible value. The loop still visits it on its own
        // turn.
        const std::string_view next = k + 1 < words.size() ? words[k + 1] : std::string_view();
        // After "--" the remaining words are operands, even those that begin with a dash.
        if (w == "--") break;
        if (w.starts_with("--")) {
            // Both "--request=POST" and "--request POST" are read. In the first, "=" is at 9, so
            // the name is the 7 characters from 2, "request", and the value is "POST"; in the
            // second, the value is the next word.
            const auto eq = w.find('=');
            const std::string_view name =
                w.substr(2, eq == std::string_view::npos ? w.npos : eq - 2);
            const std::string_view value = eq == std::string_view::npos ? next : w.substr(eq + 1);
            // The prefixes cover whole families of options, such as --data-raw and
            // --data-urlencode, or --form-string.
            if (curl && (name.starts_with("data") || name.starts_with("form") ||
                         name == "upload-file" || name == "json")) {
                return true;
            }
            if (!curl && one_of(name, {"post-data", "post-file", "body-data", "body-file"})) {
                return true;
            }
            if ((curl ? name == "request" : name == "method") && sending_method(value)) {
                return true;
            }
        } else if (curl && w.size() > 1 && w[0] == '-') {
            // Short options may be run together; one that takes a value ends the run.
            for (std::size_t j = 1; j < w.size(); ++j) {
                const char c = w[j];
                if (c == 'd' || c == 'F' || c == 'T') return true;
                if (c == 'X') return sending_method(j + 1 < w.size() ? w.substr(j + 1) : next);
                // The rest of the word is this option's value, so its letters are not options.
                // "-odata" stops at "o" and its "d" is not read as -d, while "-sd" passes "s" and
                // does reach "d".
                if (std::string_view("AbcCDeEHKmoPQrtuUwxyYz").find(c) != std::string_view::npos) {
                    break;
                }
            }
        }
    }
    return false;
}

// True for the base name alone or followed by digits and dots: "python" and "python3.11" fit
// "python", "python-config" does not.
bool versioned(std::string_view program, std::string_view base) {
    if (!program.starts_with(base)) return false;
    const auto rest = program.substr(base.size());
    return rest.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Whether the words after the interpreter hold an option that runs code given inline.
bool runs_inline_code(std::string_view program, const std::vector<std::string>& words,
                      std::size_t p) {
    // `program` is a family name from interpreter_family, not the word at `p`, so "pypy3" arrives
    // here as "python".
    for (std::size_t k = p + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (w.size() < 2 || w[0] != '-') continue;
        if (program == "node") {
            if (one_of(w, {"-e", "-p", "-pe", "-ep", "--eval", "--print"}) ||
                w.starts_with("--eval=") || w.starts_with("--print=")) {
                return true;
            }
            continue;
        }
        if (w[1] == '-') continue;
        if (program == "python") {
            // What follows -m belongs to the module, so in "python -m pytest -c cfg" the -c is not
            // Python's own.
            if (w == "-m") return false;
            if (w.find('c') != std::string_view::npos) return true;
            continue;
        }
        // perl and ruby: -e, also run together with other options (-le, -ne); a module or
        // include option holds its name, not options.
        if (w.starts_with("-M") || w.starts_with("-m") || w.starts_with("-I") ||
            w.starts_with("-r")) {
            // Without this skip, the "e" inside "-MTime::HiRes" would pass for -e. The loop goes
            // on, so a real -e in a later word is still found.
            continue;
        }
        if (w.find('e') != std::string_view::npos || w.find('E') != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The interpreters that run code given on the command line, by family.
std::optional<std::string_view> interpreter_family(std::string_view program) {
    // runs_inline_code compares the result with "python" and "node", so those two spellings must
    // agree with it.
    if (versioned(program, "python") || versioned(program, "pypy")) return "python";
    if (versioned(program, "perl")) return "perl";
    if (program == "node" || program == "nodejs") return "node";
    if (versioned(program, "ruby")) return "ruby";
    return std::nullopt;
}

// Module and interface names of the socket, HTTP and URL libraries of those interpreters.
constexpr std::array<std::string_view, 33> kNetworkModules = {
    "socket",    "Socket",    "http",       "https",     "HTTP",           "urllib",  "urllib2",
    "urllib3",   "requests",  "httpx",      "aiohttp",   "ftplib",         "smtplib", "telnetlib",
    "xmlrpc",    "websocket", "websockets", "WebSocket", "urlopen",        "net",     "Net",
    "dgram",     "tls",       "fetch",      "axios",     "undici",         "LWP",     "TCPSocket",
    "UDPSocket", "uri",       "URI",        "pycurl",    "XMLHttpRequest",
};

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first network module named as a word of its own in `code`.
std::optional<std::string_view> network_module(std::string_view code) {
    // Returns the module that comes earliest in the code, not the first in the table. In "import
    // requests, socket", "socket" is tried first and found at 17, then "requests" at 7 replaces
    // it. The bound on `at` ends a module's search once it can no longer beat the best place.
    std::optional<std::string_view> first;
    std::size_t first_at = std::string_view::npos;
    for (const auto module : kNetworkModules) {
        for (auto at = code.find(module); at != std::string_view::npos && at < first_at;
             at = code.find(module, at + 1)) {
            const auto end = at + module.size();
            // Both neighbours must be non-identifier characters, so "net" is not found in
            // "planet", while "Net" is found in "Net::HTTP".
            if ((at == 0 || !is_identifier_char(code[at - 1])) &&
                (end == code.size() || !is_identifier_char(code[end]))) {
                first = module;
                first_at = at;
                break;
            }
        }
    }
    return first;
}

std::vector<ShellCommand> commands_of(const CommandText& command) {
    return shell_commands(command.text(), home_dir());
}

// What a command that names no target does on the network, judged by its programs and their
// options: the address may be built from pieces, kept in a variable or given to a raw socket.
std::optional<std::string> network_command_summary(const CommandText& command) {
    // The first command that fits gives the summary, and later ones are not looked at.
    const auto commands = commands_of(command);
    for (const auto& c : commands) {
        // This comes before the search for a program, so a command made of redirects alone is
        // covered too. Such a path usually stands in a redirect, as in "exec 3<>/dev/tcp/host/80".
        for (const auto* list : {&c.words, &c.redirects}) {
            for (const auto& w : *list) {
                if (w.starts_with("/dev/tcp/") || w.starts_with("/dev/udp/")) {
                    // The first 8 characters are "/dev/tcp" or "/dev/udp", without the host and
                    // port.
                    return fmt::format("Opens a network connection through {}", w.substr(0, 8));
                }
            }
        }
        const std::size_t p = program_index(c.words);
        if (p >= c.words.size()) continue;
        const auto program = program_name(c.words[p]);
        if (one_of(program, {"nc", "ncat", "netcat", "socat", "telnet"}) ||
            program.starts_with("nc.")) {
            return fmt::format("Opens a network connection with {}", program);
        }
        if (sends_with_options(c.words, p)) {
            return fmt::format("Sends data out with {} to an address the command builds", program);
        }
        if (const auto family = interpreter_family(program);
            family && runs_inline_code(*family, c.words, p)) {
            // All words after the interpreter are gathered, as the code may be spread over several
            // options. The -M and -r prefixes are cut because network_module wants whole words: in
            // "-rsocket" the "r" would hide "socket".
            std::string code;
            for (std::size_t k = p + 1; k < c.words.size(); ++k) {
                std::string_view w = c.words[k];
                // The modules that perl's -M and ruby's -r load before the code.
                if (w.size() > 2 && (w.starts_with("-M") || w.starts_with("-r")))
                    w.remove_prefix(2);
                code += w;
                // The space keeps neighbouring words apart, so that the end of one and the start
                // of the next do not join into one identifier.
                code += ' ';
            }
            if (const auto module = network_module(code)) {
                return fmt::format("Runs inline {} code that uses the network ({})", program,
                                   *module);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

EgressTargets extract_egress_targets(std::string_view command) {
    return extract_egress_targets(CommandText(command));
}

EgressTargets extract_egress_targets(const CommandText& command_text) {
    // Match groups are cut from this text, the one the regexes ran on. The raw command can differ
    // from it where invalid UTF-8 was repaired.
    const std::string_view text = command_text.text();
    EgressTargets out;
    auto each = [&](Pattern p, auto&& take) {
        const auto& re = patterns()[p].regex;
        if (!re || !command_text.may_hold(kPatternWords[p])) return;
        // An undecided search marks the result but removes nothing, so targets already added stay
        // in the list.
        if (command_text.for_each_match(*re, take) == RegexOutcome::Undecided) {
            out.undecided = true;
        }
    };
    auto group_one = [&](Pattern p, std::string_view kind, std::string_view suffix) {
        each(p, [&](const RegexMatch& m) {
            std::string target(m.group(text, 1));
            if (!suffix.empty()) target = fmt::format("{}.{}", target, suffix);
            add_target(out, std::move(target), kind);
        });
    };
    // URLs go first, so a host that also appears as a git remote keeps the kind "url".
    each(kUrl, [&](const RegexMatch& m) { add_target(out, url_host(m.group(text, 0)), "url"); });
    group_one(kGitRemote, "git_remote", {});
    group_one(kS3, "s3_bucket", kS3Domain);
    group_one(kGcs, "gcs_bucket", kGcsDomain);
    group_one(kScpHost, "scp_target", {});
    group_one(kSshHost, "ssh_target", {});
    // A publish command need not name its registry, so a match adds the fixed public host. An
    // undecided search adds no target and only sets the flag.
    for (const auto& [p, host] :
         {std::pair{kNpmPublish, kNpmRegistry}, std::pair{kCargoPublish, kCargoRegistry}}) {
        const auto r = search(p, command_text);
        if (r == RegexOutcome::Match) add_target(out, std::string(host), "package_publish");
        if (r == RegexOutcome::Undecided) out.undecided = true;
    }
    return out;
}

EgressDirection classify_egress_direction(std::string_view command) {
    return classify_egress_direction(CommandText(command));
}

EgressDirection classify_egress_direction(const CommandText& command_text) {
    const std::string_view text = command_text.text();
    const std::string lower = command_text.lowered();
    // Sending is tested before downloading, so a command that does both, such as "git pull && git
    // push", counts as Outbound.
    if (contains_any(lower,
                     {"git push", "git remote add", "gh repo create", "gh repo fork", "docker push",
                      "npm publish", "cargo publish", "pip upload", "twine upload", "gem push"})) {
        return EgressDirection::Outbound;
    }
    if (search(kCurlSends, command_text) == RegexOutcome::Match ||
        search(kWgetSends, command_text) == RegexOutcome::Match) {
        return EgressDirection::Outbound;
    }
    // The same options written another way ("-d@file", "--request POST", "--json").
    for (const auto& c : commands_of(command_text)) {
        // A command without a program can give an index past its words, hence the bound before the
        // words are read.
        const std::size_t p = program_index(c.words);
        if (p < c.words.size() && sends_with_options(c.words, p)) return EgressDirection::Outbound;
    }
    if (contains_any(lower, {"scp ", "rsync "})) {
        // The last word is taken as the destination. "scp a.txt host:/tmp" ends in a word with a
        // colon and is Outbound; "scp host:/a ." ends in "." and is Inbound.
        return last_word(text).find(U':') != std::u32string::npos ? EgressDirection::Outbound
                                                                  : EgressDirection::Inbound;
    }
    if (contains_any(
            lower, {"git clone", "git pull", "git fetch", "docker pull", "yt-dlp", "youtube-dl"})) {
        return EgressDirection::Inbound;
    }
    // Sending options were tested above, so what is left for curl and wget is taken as a plain
    // fetch.
    if (contains_any(lower, {"curl ", "wget "})) return EgressDirection::Inbound;
    return EgressDirection::Contact;
}

std::optional<std::string> egress_summary(const EgressTargets& found, const CommandText& command) {
    // Can be empty too, when nothing in the command's words points to network use.
    if (found.targets.empty()) return network_command_summary(command);
    std::string joined;
    for (const auto& t : found.targets) {
        if (!joined.empty()) joined += ", ";
        joined += t.target;
    }
    // One direction stands for the whole command, so all its targets share one verb.
    switch (classify_egress_direction(command)) {
        case EgressDirection::Outbound:
            return "Sends data out to " + joined;
        case EgressDirection::Inbound:
            return "Downloads from " + joined;
        case EgressDirection::Contact:
            break;
    }
    return "Contacts " + joined;
}

std::optional<std::string> egress_summary(std::string_view command) {
    // One CommandText serves both the extraction and the summary, so the UTF-8 check and
    // lower-casing in its constructor run once.
    const CommandText text(command);
    return egress_summary(extract_egress_targets(text), text);
}

}  // namespace vellumora::agent
