#include "guard/egress.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "guard/command_text.hpp"
#include "guard/inline_code.hpp"
#include "guard/programs.hpp"
#include "guard/shell_reading.hpp"

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The public hosts behind the bucket and registry forms.
constexpr std::string_view kS3Domain = "s3.amazonaws.com";
constexpr std::string_view kGcsDomain = "storage.googleapis.com";
constexpr std::string_view kNpmRegistry = "registry.npmjs.org";
constexpr std::string_view kCargoRegistry = "crates.io";

// The shapes of egress the summary names, each with its reason, a command that asks and a near
// miss that runs.
enum Shape : std::size_t {
    kSendsOut,
    kDownloads,
    kContacts,
    kThroughDevice,
    kSendsToBuilt,
    kServes,
    kConnects,
    kInlineNetwork,
};

constexpr EgressShape kShapes[] = {
    {"sends_out", "Sends data out to {targets}", "curl -d x https://example.com/p",
     "curl --version"},
    {"downloads", "Downloads from {targets}", "curl https://example.com/p", "echo example.com"},
    {"contacts", "Contacts {targets}", "ssh host1", "echo ssh host1"},
    {"through_device", "Opens a network connection through {device}",
     "cat notes.txt > /dev/tcp/box/80", "cat notes.txt > ./tcp.txt"},
    {"sends_to_built", "Sends data out with {program} to an address the command builds",
     "curl -d @notes.txt $U", "curl --version"},
    {"serves", "Starts a server with {program} that hands data to whoever connects to it",
     "python3 -m http.server 8000", "python3 -m json.tool x.json"},
    {"connects", "Opens a network connection with {program}", "curl -s \"$U\"", "curl --help"},
    {"inline_network", "Runs inline {program} code that uses the network ({module})",
     "python3 -c 'import socket'", "python3 -c 'print(6*7)'"},
};

std::string shape_text(Shape shape, std::string_view name, std::string_view value) {
    return fmt::format(fmt::runtime(kShapes[shape].reason), fmt::arg(name.data(), value));
}

enum Pattern : std::size_t {
    kUrl,
    kGitRemote,
    kS3,
    kGcs,
    kScpHost,
    kNpmPublish,
    kCargoPublish,
    kCurlSends,
    kWgetSends,
    kPatternCount,
};

// The ssh host is read from the words of an ssh command (ssh_hosts below), not by a pattern
// over the text, where any "ssh" (a folder named .ssh, say) would be taken for the program.
constexpr std::array<std::string_view, kPatternCount> kPatterns = {
    R"re((?i)(?:https?|ftp)://[^\s'"<>|;&)]+)re",
    R"re(git@([^:\s'"]+):)re",
    R"re(s3://([^/\s'"]+))re",
    R"re(gs://([^/\s'"]+))re",
    R"re(\b(?:scp|rsync)\s+.*?(?:\S+@)?([a-zA-Z0-9][\w.-]*):)re",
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
    {{"npm", "publish"}},
    {{"cargo", "publish"}},
    // Each of its options holds one of these: "--data" "-d", "--form" and "--upload-file" "-f".
    {{"curl", "-x"}, {"curl", "-d"}, {"curl", "-f"}, {"curl", "-t"}},
    {{"wget", "--post-"}, {"wget", "--body-"}},
}};

struct CompiledPattern {
    std::optional<Regex> regex;
    CommandStarts starts = CommandStarts::Anywhere;
    std::optional<Regex> at_starts;  // for a pattern that matches only at command starts
};

const std::array<CompiledPattern, kPatternCount>& patterns() {
    static const auto compiled = [] {
        std::array<CompiledPattern, kPatternCount> out;
        for (std::size_t i = 0; i < kPatternCount; ++i) {
            auto re = Regex::compile(kPatterns[i]);
            if (re) {
                out[i].regex = std::move(*re);
                out[i].starts = command_starts_of(kPatterns[i]);
                if (out[i].starts != CommandStarts::Anywhere) {
                    if (auto a = Regex::compile(kPatterns[i], Regex::Anchoring::AtStart)) {
                        out[i].at_starts = std::move(*a);
                    }
                }
            } else {
                logging::error("agent", fmt::format("egress pattern {} failed to compile: {}",
                                                    i + 1, re.error().text()));
            }
        }
        return out;
    }();
    return compiled;
}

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
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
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
    const std::u32string cps = utf8_to_u32(text);
    std::size_t end = cps.size();
    while (end > 0 && is_unicode_space(cps[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !is_unicode_space(cps[begin - 1])) --begin;
    return cps.substr(begin, end - begin);
}

bool sending_method(std::string_view method) {
    return ascii_iequals(method, "POST") || ascii_iequals(method, "PUT") ||
           ascii_iequals(method, "PATCH");
}

// A program with an option that sends data: a body, a form, a file, a sending method.
bool sends_with_options(const OptionReading& r) {
    if (r.row->send_options.empty()) return false;
    if (r.has(r.row->send_options)) return true;
    const auto method = r.value(r.row->method_options);
    return method && sending_method(*method);
}

// The python modules that serve on a port when run with -m, and those that reach other
// machines.
constexpr std::string_view kPythonServerModules[] = {
    "http.server", "SimpleHTTPServer", "CGIHTTPServer", "smtpd",           "aiosmtpd",
    "pyftpdlib",   "uploadserver",     "updog",         "RangeHTTPServer", "wsgiref",
    "xmlrpc",      "uvicorn",          "gunicorn",      "hypercorn",       "flask",
    "django",      "jupyter",          "notebook",      "jupyterlab",      "twisted",
    "aiohttp",     "websockets",       "socketserver",
};
constexpr std::string_view kPythonClientModules[] = {
    "webbrowser", "ftplib",  "smtplib", "telnetlib", "poplib",
    "imaplib",    "nntplib", "urllib",  "http",
};

bool module_in(std::string_view module, std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view m) {
        return module == m || (module.starts_with(m) && module[m.size()] == '.');
    });
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '%';
}

// A host as a program's operand gives it: after a scheme and user information, before a path
// or port, inside IPv6 brackets. Empty when it does not look like one.
std::string host_of(std::string_view w) {
    if (const auto scheme = w.find("://"); scheme != npos) {
        const std::string host = url_host(w);
        return std::all_of(host.begin(), host.end(), host_char) ? host : std::string();
    }
    std::string_view rest = w.substr(0, w.find('/'));
    if (const auto at = rest.rfind('@'); at != npos) rest = rest.substr(at + 1);
    if (rest.starts_with('[')) {
        rest = rest.substr(1, rest.find(']') == npos ? npos : rest.find(']') - 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), host_char)) return {};
    return std::string(rest);
}

// The host of a "[user@]host:path" (or "host::module") word; empty when it is a local path.
std::string remote_host(std::string_view w) {
    if (w.find("://") != npos) return host_of(w);
    const auto colon = w.find(':');
    if (colon == npos || colon == 0) return {};
    const auto before = w.substr(0, colon);
    if (before.find('/') != npos) return {};  // a local path with a colon in it
    return host_of(before);
}

// The schemes of addresses that reach another machine (beside the web's, which the first
// pattern reads), for an address of any of them in any word: "udp://h:1", "rtmp://h/app".
constexpr std::string_view kRemoteSchemes =
    " http https ftp ftps sftp scp ssh ws wss rtmp rtmps rtmpt rtsp rtsps rtp srtp srt udp tcp "
    "tls mms mmsh mmst telnet ldap ldaps smtp smtps imap imaps pop3 pop3s gopher gophers dict "
    "tftp mqtt mqtts git svn rsync smb nfs dav davs webdav irc ircs xmpp sip sips redis rediss "
    "mongodb postgres postgresql mysql amqp amqps nats kafka grpc zmq icecast hls socks socks4 "
    "socks4a socks5 socks5h ";

// A host named by an address of one of those schemes in a word ("git+ssh://h" counts by its
// last part).
std::optional<std::string> scheme_host(std::string_view w) {
    for (auto at = w.find("://"); at != npos; at = w.find("://", at + 3)) {
        std::size_t begin = at;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(w[begin - 1])) ||
                             w[begin - 1] == '+' || w[begin - 1] == '.' || w[begin - 1] == '-')) {
            --begin;
        }
        std::string scheme = ascii_lower(w.substr(begin, at - begin));
        if (const auto plus = scheme.rfind('+'); plus != npos) scheme = scheme.substr(plus + 1);
        if (!one_of(scheme, kRemoteSchemes)) continue;
        const auto end = w.find_first_of(" \t'\"<>|;&)", at + 3);
        auto host = host_of(w.substr(begin, end == npos ? npos : end - begin));
        if (!host.empty()) return host;
    }
    return std::nullopt;
}

bool fixed(const LineCommand& lc, std::size_t k) { return lc.command->word_notes[k].unknown == 0; }

const std::string& word(const LineCommand& lc, std::size_t k) { return lc.command->words[k]; }

// The DNS record types and classes that dig and host take beside names.
bool dns_word(std::string_view w) {
    return one_of(w,
                  " A AAAA MX NS TXT SOA CNAME PTR SRV ANY CAA DS DNSKEY AXFR IXFR HINFO NAPTR "
                  "TLSA SSHFP SPF IN CH HS a aaaa mx ns txt any soa cname ptr srv ") ||
           w.starts_with('+');
}

// The git remote a word names: a web address, "[user@]host:path", or "transport::address"
// ("ext::sh -c ..." runs a command as its transport).
std::string git_remote(std::string_view w) {
    if (const auto helper = w.find("::");
        helper != npos && helper > 0 && w.substr(0, helper).find('/') == npos) {
        const auto address = w.substr(helper + 2);
        if (address.find("://") != npos) return host_of(address);
        return std::string(w.substr(0, std::min<std::size_t>(w.size(), 60)));
    }
    return remote_host(w);
}

struct ProgramReading {
    EgressTargets targets;
    // The first thing a command does on the network that names no target the guard can show.
    std::optional<std::string> unnamed;
};

void note_unnamed(ProgramReading& r, std::string text) {
    if (!r.unnamed) r.unnamed = std::move(text);
}

std::string connection_with(std::string_view program) {
    return shape_text(kConnects, "program", program);
}

std::string server_with(std::string_view program) {
    return shape_text(kServes, "program", program);
}

// The hosts named by the values of a row's host options ("-h db", "--host=db", "--url x").
void host_options(const LineCommand& lc, ProgramReading& r) {
    for (const auto& o : lc.options.options) {
        if (!o.value || !option_is(o, lc.options.row->host_options)) continue;
        if (o.value_word && fixed(lc, *o.value_word)) {
            add_target(r.targets, host_of(*o.value), "url");
        }
    }
}

void read_socat(const LineCommand& lc, ProgramReading& r) {
    for (const auto k : lc.options.operands) {
        const std::string lower = ascii_lower(word(lc, k));
        if (lower.find("-listen") != npos || lower.starts_with("udp-recv") ||
            lower.starts_with("ssl-l") || lower.starts_with("udp4-recv") ||
            lower.starts_with("udp6-recv")) {
            note_unnamed(r, server_with(lc.name));
            return;
        }
        for (const std::string_view type :
             {"tcp:", "tcp4:", "tcp6:", "udp:", "udp4:", "udp6:", "openssl:", "ssl:", "sctp:",
              "socks4:", "socks4a:", "socks5:", "proxy:", "udp-sendto:", "udp-datagram:",
              "dccp:"}) {
            if (lower.starts_with(type) && fixed(lc, k)) {
                add_target(r.targets, host_of(std::string_view(word(lc, k)).substr(type.size())),
                           "url");
            }
        }
    }
    note_unnamed(r, connection_with(lc.name));
}

// A program that connects to the first host it is given (every one, for kManyHosts).
void read_connect(const LineCommand& lc, ProgramReading& r) {
    for (const auto k : lc.options.operands) {
        if (!fixed(lc, k)) continue;
        const auto host = host_of(word(lc, k));
        // The operands after the host are ports.
        if (!host.empty() && host.find_first_not_of("0123456789") != npos) {
            add_target(r.targets, host, "url");
            if (!(lc.options.row->net_flags & kManyHosts)) break;
        }
    }
    host_options(lc, r);
    note_unnamed(r, connection_with(lc.name));
}

// A program that fetches the addresses it is given, scheme or not.
void read_fetch(const LineCommand& lc, ProgramReading& r) {
    const bool request_line = (lc.options.row->net_flags & kRequestLine) != 0;
    for (const auto k : lc.options.operands) {
        if (!fixed(lc, k)) continue;
        const std::string_view w = word(lc, k);
        // httpie's request line: a method, the address, then headers and fields.
        if (request_line &&
            std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            continue;
        }
        add_target(r.targets, host_of(w), "url");
        if (request_line) break;
    }
    host_options(lc, r);
    note_unnamed(r, connection_with(lc.name));
}

// A program that reaches other machines by "host:path" or "[user@]host".
void read_remote(const LineCommand& lc, ProgramReading& r) {
    const auto flags = lc.options.row->net_flags;
    bool unfixed = false;
    for (const auto k : lc.options.operands) {
        if (!fixed(lc, k)) {
            unfixed = true;
            continue;
        }
        const std::string_view w = word(lc, k);
        if (flags & kSshLike) {
            // The first operand is the host; what follows is a command run there.
            add_target(r.targets, host_of(w), "ssh_target");
            break;
        }
        if ((flags & kShareHost) && w.starts_with("//")) {
            add_target(r.targets, host_of(w.substr(2)), "scp_target");
            continue;
        }
        add_target(r.targets, remote_host(w), "scp_target");
    }
    if ((flags & kAlwaysConnects) || unfixed) note_unnamed(r, connection_with(lc.name));
}

// A program that looks up the names it is given.
void read_resolve(const LineCommand& lc, ProgramReading& r) {
    for (const auto k : lc.options.operands) {
        if (!fixed(lc, k)) continue;
        std::string_view w = word(lc, k);
        if (dns_word(w)) continue;
        if (w.starts_with('@')) w.remove_prefix(1);
        add_target(r.targets, host_of(w), "url");
    }
    note_unnamed(r, connection_with(lc.name));
}

// A program that sends mail to the addresses it is given, or git's send-email.
void read_mail(const LineCommand& lc, ProgramReading& r) {
    const auto take = [&](std::string_view w) {
        const auto at = w.rfind('@');
        if (at != npos) add_target(r.targets, host_of(w.substr(at + 1)), "url");
    };
    for (const auto k : lc.options.operands) {
        if (fixed(lc, k)) take(word(lc, k));
    }
    for (const auto& o : lc.options.options) {
        if (o.value && o.value_word && fixed(lc, *o.value_word)) take(*o.value);
    }
    note_unnamed(r, connection_with(lc.name));
}

// git's remotes: web addresses, "host:path", "transport::address"; a word built at run time is
// a connection the guard cannot name.
void read_git_remotes(const LineCommand& lc, ProgramReading& r) {
    for (const auto k : lc.options.operands) {
        if (!fixed(lc, k)) {
            note_unnamed(r, connection_with("git"));
            continue;
        }
        add_target(r.targets, git_remote(word(lc, k)), "git_remote");
    }
    for (const auto& o : lc.options.options) {
        if (o.value && o.value_word == o.word && o.text.starts_with("--")) {
            add_target(r.targets, git_remote(*o.value), "git_remote");
        }
    }
}

// A push to an image registry: the registry a name holds ("registry.box:5000/app"), else
// docker.io.
void read_registry(const LineCommand& lc, ProgramReading& r) {
    for (const auto k : lc.options.operands) {
        if (!fixed(lc, k)) continue;
        const std::string_view w = word(lc, k);
        const auto first = w.substr(0, w.find('/'));
        const bool registry =
            w.find('/') != npos &&
            (first.find('.') != npos || first.find(':') != npos || first == "localhost");
        add_target(r.targets, registry ? host_of(first) : std::string(lc.options.row->host),
                   "package_publish");
        break;
    }
}

// What a program does on the network, by its row.
void read_net_program(const LineCommand& lc, ProgramReading& r) {
    const auto& row = *lc.options.row;
    if (lc.options.only_help()) return;
    if (!row.server_when.empty() && lc.options.has(row.server_when)) {
        note_unnamed(r, server_with(lc.name));
        return;
    }
    switch (row.net) {
        case Net::None:
            return;
        case Net::Server:
            return note_unnamed(r, server_with(lc.name));
        case Net::Service:
            if (!row.host.empty()) add_target(r.targets, std::string(row.host), "url");
            return note_unnamed(r, connection_with(lc.name));
        case Net::Connect:
            return read_connect(lc, r);
        case Net::Fetch:
            return read_fetch(lc, r);
        case Net::Remote:
            return read_remote(lc, r);
        case Net::Resolve:
            return read_resolve(lc, r);
        case Net::Mail:
            return read_mail(lc, r);
        case Net::Socat:
            return read_socat(lc, r);
        case Net::Pipeline:
            // A media pipeline's network elements: "udpsink host=h", "tcpclientsink host=h".
            for (const auto k : lc.options.operands) {
                if (word(lc, k).starts_with("host=") && fixed(lc, k)) {
                    add_target(r.targets, host_of(std::string_view(word(lc, k)).substr(5)), "url");
                }
            }
            return;
        case Net::GitRemote:
            return read_git_remotes(lc, r);
        case Net::Registry:
            return read_registry(lc, r);
        case Net::Publish:
            return add_target(r.targets, std::string(row.host), "package_publish");
    }
}

// The addresses any word of a command holds, and the network devices it opens.
void read_words(const LineCommand& lc, ProgramReading& r) {
    const auto& c = *lc.command;
    for (const auto* list : {&c.words, &c.redirects}) {
        for (const auto& w : *list) {
            for (const std::string_view device : {"/dev/tcp/", "/dev/udp/"}) {
                if (w.find(device) != npos) {
                    note_unnamed(r, shape_text(kThroughDevice, "device", device.substr(0, 8)));
                }
            }
            if (auto host = scheme_host(w)) add_target(r.targets, std::move(*host), "url");
        }
    }
}

// Inline code, or a python module run with -m, that reaches the network.
void read_code(const LineCommand& lc, ProgramReading& r) {
    const auto& code = lc.code;
    if (!code) return;
    if (!code->module.empty()) {
        if (module_in(code->module, kPythonServerModules)) {
            note_unnamed(r, server_with(lc.name));
        } else if (module_in(code->module, kPythonClientModules)) {
            note_unnamed(r, connection_with(lc.name));
        }
        return;
    }
    if (const auto name = network_name(*code)) {
        note_unnamed(r, fmt::format(fmt::runtime(kShapes[kInlineNetwork].reason),
                                    fmt::arg("program", lc.name), fmt::arg("module", *name)));
    }
}

// What the programs of the line do on the network, read by their rows.
ProgramReading read_programs(const ShellLine& line) {
    ProgramReading r;
    for (const auto& lc : line.commands) {
        read_words(lc, r);
        if (lc.program >= lc.command->words.size()) continue;
        if (sends_with_options(lc.options)) {
            note_unnamed(r, shape_text(kSendsToBuilt, "program", lc.name));
        }
        read_net_program(lc, r);
        read_code(lc, r);
    }
    return r;
}

// The ssh hosts: the word after the options of each ssh command, its user information left
// out, read as the pattern "[a-zA-Z0-9][\w.-]*" reads it.
void ssh_hosts(const ShellLine& line, EgressTargets& out) {
    for (const auto& lc : line.commands) {
        if (lc.name != "ssh" || lc.options.operands.empty()) continue;
        std::string_view w = word(lc, lc.options.operands.front());
        if (const auto at = w.rfind('@'); at != npos) w = w.substr(at + 1);
        std::size_t n = 0;
        if (n < w.size() && std::isalnum(static_cast<unsigned char>(w[n]))) {
            ++n;
            while (n < w.size() && (std::isalnum(static_cast<unsigned char>(w[n])) || w[n] == '_' ||
                                    w[n] == '.' || w[n] == '-')) {
                ++n;
            }
        }
        add_target(out, std::string(w.substr(0, n)), "ssh_target");
    }
}

}  // namespace

std::span<const EgressShape> egress_shapes() { return kShapes; }

EgressTargets extract_egress_targets(std::string_view command) {
    return extract_egress_targets(*read_command(command));
}

EgressTargets extract_egress_targets(const CommandReading& reading) {
    const CommandText& command_text = reading.text;
    const std::string_view text = command_text.text();
    EgressTargets out;
    auto each = [&](Pattern p, auto&& take) {
        const auto& re = patterns()[p].regex;
        if (!re || !command_text.may_hold(kPatternWords[p])) return;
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
    each(kUrl, [&](const RegexMatch& m) { add_target(out, url_host(m.group(text, 0)), "url"); });
    group_one(kGitRemote, "git_remote", {});
    group_one(kS3, "s3_bucket", kS3Domain);
    group_one(kGcs, "gcs_bucket", kGcsDomain);
    group_one(kScpHost, "scp_target", {});
    ssh_hosts(reading.line, out);
    for (const auto& [p, host] :
         {std::pair{kNpmPublish, kNpmRegistry}, std::pair{kCargoPublish, kCargoRegistry}}) {
        const auto r = search(p, command_text);
        if (r == RegexOutcome::Match) add_target(out, std::string(host), "package_publish");
        if (r == RegexOutcome::Undecided) out.undecided = true;
    }
    // The places the programs' words name however they are written.
    for (auto& t : read_programs(reading.line).targets.targets) add_target(out, t.target, t.kind);
    return out;
}

EgressDirection classify_egress_direction(std::string_view command) {
    return classify_egress_direction(*read_command(command));
}

EgressDirection classify_egress_direction(const CommandReading& reading) {
    const CommandText& command_text = reading.text;
    const std::string_view text = command_text.text();
    const std::string lower = command_text.lowered();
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
    for (const auto& lc : reading.line.commands) {
        if (lc.program < lc.command->words.size() && sends_with_options(lc.options)) {
            return EgressDirection::Outbound;
        }
    }
    if (contains_any(lower, {"scp ", "rsync "})) {
        return last_word(text).find(U':') != std::u32string::npos ? EgressDirection::Outbound
                                                                  : EgressDirection::Inbound;
    }
    if (contains_any(
            lower, {"git clone", "git pull", "git fetch", "docker pull", "yt-dlp", "youtube-dl"})) {
        return EgressDirection::Inbound;
    }
    if (contains_any(lower, {"curl ", "wget "})) return EgressDirection::Inbound;
    return EgressDirection::Contact;
}

std::optional<std::string> egress_summary(const EgressTargets& found,
                                          const CommandReading& reading) {
    if (found.targets.empty()) return read_programs(reading.line).unnamed;
    std::string joined;
    for (const auto& t : found.targets) {
        if (!joined.empty()) joined += ", ";
        joined += t.target;
    }
    switch (classify_egress_direction(reading)) {
        case EgressDirection::Outbound:
            return shape_text(kSendsOut, "targets", joined);
        case EgressDirection::Inbound:
            return shape_text(kDownloads, "targets", joined);
        case EgressDirection::Contact:
            break;
    }
    return shape_text(kContacts, "targets", joined);
}

std::optional<std::string> egress_summary(std::string_view command) {
    const auto reading = read_command(command);
    return egress_summary(extract_egress_targets(*reading), *reading);
}

}  // namespace vellumora::guard
