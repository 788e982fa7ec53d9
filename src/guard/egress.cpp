#include "guard/egress.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "guard/command_text.hpp"
#include "guard/inline_code.hpp"
#include "guard/shell_reading.hpp"
#include "guard/shell_words.hpp"
#include "core/logging.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::guard {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The public hosts behind the bucket and registry forms.
constexpr std::string_view kS3Domain = "s3.amazonaws.com";
constexpr std::string_view kGcsDomain = "storage.googleapis.com";
constexpr std::string_view kNpmRegistry = "registry.npmjs.org";
constexpr std::string_view kCargoRegistry = "crates.io";
constexpr std::string_view kPypiUpload = "upload.pypi.org";
constexpr std::string_view kGemRegistry = "rubygems.org";
constexpr std::string_view kDockerRegistry = "docker.io";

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

bool one_of(std::string_view w, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), w) != names.end();
}

bool sending_method(std::string_view method) {
    std::string upper(method);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return one_of(upper, {"POST", "PUT", "PATCH"});
}

// curl or wget with an option that sends data (a body, a form, a file, a sending method).
bool sends_with_options(const std::vector<std::string>& words, std::size_t p) {
    const auto program = program_name(words[p]);
    const bool curl = program == "curl";
    if (!curl && program != "wget") return false;
    for (std::size_t k = p + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        const std::string_view next = k + 1 < words.size() ? words[k + 1] : std::string_view();
        if (w == "--") break;
        if (w.starts_with("--")) {
            const auto eq = w.find('=');
            const std::string_view name =
                w.substr(2, eq == std::string_view::npos ? w.npos : eq - 2);
            const std::string_view value = eq == std::string_view::npos ? next : w.substr(eq + 1);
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
                if (std::string_view("AbcCDeEHKmoPQrtuUwxyYz").find(c) != std::string_view::npos) {
                    break;
                }
            }
        }
    }
    return false;
}

// What a program does on the network.
enum class Net {
    Fetch,    // fetches the addresses it is given (with or without a scheme)
    Remote,   // reaches other machines by "host:path" or "[user@]host"
    Connect,  // opens a connection to the host it is given first
    Resolve,  // looks up the names it is given
    Mail,     // sends mail to the addresses it is given
    Service,  // talks to its service's hosts whatever it is given
    Server,   // listens for connections
};

struct NetProgram {
    std::string_view name;
    Net role;
    // The short options that take the next word as a value (when it is not joined to them),
    // and the long ones, each between spaces.
    std::string_view short_values = {};
    std::string_view long_values = {};
    std::string_view host = {};  // a Service's own host
};

// Programs by what they do on the network. A program not listed is judged by the addresses
// its words hold and, for an interpreter, by its inline code.
constexpr NetProgram kNetPrograms[] = {
    {"curl", Net::Fetch, "AbcCDdEeFHKmoPQrTtUuwXxYyz",
     " output header user data data-raw data-binary data-urlencode data-ascii form form-string "
     "upload-file request user-agent referer cookie cookie-jar config write-out proxy max-time "
     "connect-timeout retry resolve connect-to cacert cert key json range dump-header limit-rate "
     "output-dir interface dns-servers unix-socket abstract-unix-socket proxy-user netrc-file "
     "time-cond trace trace-ascii stderr max-filesize retry-delay retry-max-time speed-limit "
     "speed-time variable "},
    {"wget", Net::Fetch, "OoaPUeitTwQlARDIXB",
     " output-document output-file append-output directory-prefix user-agent execute input-file "
     "tries "
     "timeout wait quota level accept reject domains include-directories exclude-directories "
     "base header post-data post-file body-data body-file method user password http-user "
     "http-password load-cookies save-cookies referer "},
    {"wget2", Net::Fetch, "OoaPUeitTwQlARDIXB",
     " output-document output-file input-file header user "},
    {"aria2c", Net::Fetch, "dioxsjU", " dir out input-file user-agent header "},
    {"axel", Net::Fetch, "onsH", " output num-connections max-speed header "},
    {"http", Net::Fetch, "aAo", " auth auth-type output session "},
    {"https", Net::Fetch, "aAo", " auth auth-type output session "},
    {"xh", Net::Fetch, "aAo", " auth auth-type output session "},
    {"xhs", Net::Fetch, "aAo", " auth auth-type output session "},
    {"curlie", Net::Fetch, "", ""},
    {"lwp-request", Net::Fetch, "mCcHPo", ""},
    {"lwp-download", Net::Fetch, "", ""},
    {"lwp-mirror", Net::Fetch, "", ""},
    {"GET", Net::Fetch, "mCcHPo", ""},
    {"POST", Net::Fetch, "mCcHPo", ""},
    {"HEAD", Net::Fetch, "mCcHPo", ""},
    {"lynx", Net::Fetch, "", ""},
    {"w3m", Net::Fetch, "oT", ""},
    {"links", Net::Fetch, "", ""},
    {"elinks", Net::Fetch, "", ""},
    {"yt-dlp", Net::Fetch, "ofrpuaPn",
     " output format limit-rate password username batch-file "
     "paths proxy cookies "},
    {"youtube-dl", Net::Fetch, "ofrpuan",
     " output format limit-rate password username "
     "batch-file proxy cookies "},
    {"streamlink", Net::Fetch, "o", " output "},
    {"gallery-dl", Net::Fetch, "dDo", " directory destination option "},
    {"httrack", Net::Fetch, "O", ""},
    {"ssh", Net::Remote, "BbcDEeFIiJLlmOoPpQRSWw", ""},
    {"autossh", Net::Remote, "BbcDEeFIiJLlmOoPpQRSWwM", ""},
    {"mosh", Net::Remote, "p", " ssh port predict "},
    {"scp", Net::Remote, "cDFiJloPS", ""},
    {"sftp", Net::Remote, "BbcDFiJloPRSs", ""},
    {"rsync", Net::Remote, "eTBfM",
     " rsh filter exclude include exclude-from include-from files-from port password-file "
     "log-file temp-dir partial-dir backup-dir compare-dest copy-dest link-dest chmod chown "
     "usermap groupmap timeout contimeout address sockopts out-format info debug bwlimit "
     "max-size min-size "},
    {"sshfs", Net::Remote, "op", ""},
    {"ssh-copy-id", Net::Remote, "iopF", ""},
    {"ssh-keyscan", Net::Connect, "fpTt", ""},
    {"dbclient", Net::Remote, "ilpLRJW", ""},
    {"rsh", Net::Remote, "l", ""},
    {"rlogin", Net::Remote, "l", ""},
    {"rcp", Net::Remote, "", ""},
    {"rclone", Net::Remote, "", " config "},
    {"smbclient", Net::Remote, "UWIpAsOnlmdR", " user workgroup ip-address port "},
    {"nc", Net::Connect, "eciIOpqsTwxXPgGm", ""},
    {"ncat", Net::Connect, "ecipsTwxgGmd", " exec sh-exec proxy proxy-type source-port "},
    {"netcat", Net::Connect, "eciIOpqsTwxXPgGm", ""},
    {"cryptcat", Net::Connect, "eciIOpqsTwxXPgGmk", ""},
    {"pwncat", Net::Connect, "ecpsw", ""},
    {"telnet", Net::Connect, "lben", ""},
    {"ftp", Net::Connect, "P", ""},
    {"tftp", Net::Connect, "mc", ""},
    {"lftp", Net::Connect, "uepfc", ""},
    {"ncftp", Net::Connect, "uPp", ""},
    {"ncftpput", Net::Connect, "uPp", ""},
    {"ncftpget", Net::Connect, "uPp", ""},
    {"ftpget", Net::Connect, "uPp", ""},
    {"ftpput", Net::Connect, "uPp", ""},
    {"ssl_client", Net::Connect, "senI", ""},
    {"gnutls-cli", Net::Connect, "p", " port "},
    {"nmap", Net::Connect, "poiIsSDeg", ""},
    {"ping", Net::Connect, "cisItwWlMpQTm", ""},
    {"ping6", Net::Connect, "cisItwWlMpQTm", ""},
    {"fping", Net::Connect, "cipbBtrO", ""},
    {"traceroute", Net::Connect, "fmnpqwszNtiIsg", ""},
    {"traceroute6", Net::Connect, "fmnpqwszNtiIsg", ""},
    {"tracepath", Net::Connect, "lmp", ""},
    {"mtr", Net::Connect, "cisIaBfmPLQ", ""},
    {"arping", Net::Connect, "ciIswf", ""},
    {"hping3", Net::Connect, "cipsdIa", ""},
    {"redis-cli", Net::Connect, "hpasnu", ""},
    {"mysql", Net::Connect, "hPupDSe", " host port user password database socket execute "},
    {"mariadb", Net::Connect, "hPupDSe", " host port user password database socket execute "},
    {"psql", Net::Connect, "hpUdcf", " host port username dbname command file "},
    {"mongo", Net::Connect, "upe", " host port username password eval "},
    {"mongosh", Net::Connect, "upe", " host port username password eval "},
    {"ldapsearch", Net::Connect, "HhbDwsfpy", ""},
    {"mosquitto_pub", Net::Connect, "hptmiuPf", ""},
    {"mosquitto_sub", Net::Connect, "hptiuP", ""},
    {"kcat", Net::Connect, "btpPX", ""},
    {"kafkacat", Net::Connect, "btpPX", ""},
    {"grpcurl", Net::Connect, "d", " d proto import-path "},
    {"websocat", Net::Connect, "H", ""},
    {"wscat", Net::Connect, "cHp", " connect header "},
    {"xfreerdp", Net::Connect, "", ""},
    {"rdesktop", Net::Connect, "udpg", ""},
    {"vncviewer", Net::Connect, "", ""},
    {"dig", Net::Resolve, "bcfkpqtxy", ""},
    {"host", Net::Resolve, "tcWNR", ""},
    {"nslookup", Net::Resolve, "", ""},
    {"drill", Net::Resolve, "cpskt", ""},
    {"delv", Net::Resolve, "abcpqtx", ""},
    {"kdig", Net::Resolve, "bcpqtxk", ""},
    {"whois", Net::Resolve, "hpi", " host port "},
    {"resolvectl", Net::Resolve, "ipt", " interface type class "},
    {"systemd-resolve", Net::Resolve, "ipt", " interface type class "},
    {"avahi-resolve", Net::Resolve, "", ""},
    {"avahi-resolve-host-name", Net::Resolve, "", ""},
    {"nsupdate", Net::Resolve, "kyrtu", ""},
    {"mail", Net::Mail, "sacbrSAq", ""},
    {"mailx", Net::Mail, "sacbrSAq", ""},
    {"s-nail", Net::Mail, "sacbrSAq", ""},
    {"sendmail", Net::Mail, "FfrCoBNRVOX", ""},
    {"mutt", Net::Mail, "sacbFHiI", ""},
    {"neomutt", Net::Mail, "sacbFHiI", ""},
    {"msmtp", Net::Mail, "aCfXP", " account host port from file "},
    {"ssmtp", Net::Mail, "FfrC", ""},
    {"swaks", Net::Mail, "tfsp", " to from server port data body attach "},
    {"aws", Net::Service, "", ""},
    {"gsutil", Net::Service, "", ""},
    {"gcloud", Net::Service, "", ""},
    {"az", Net::Service, "", ""},
    {"s3cmd", Net::Service, "", ""},
    {"azcopy", Net::Service, "", ""},
    {"b2", Net::Service, "", ""},
    {"doctl", Net::Service, "", ""},
    {"heroku", Net::Service, "", ""},
    {"fly", Net::Service, "", ""},
    {"flyctl", Net::Service, "", ""},
    {"vercel", Net::Service, "", ""},
    {"netlify", Net::Service, "", ""},
    {"wrangler", Net::Service, "", ""},
    {"firebase", Net::Service, "", ""},
    {"kubectl", Net::Service, "", ""},
    {"gh", Net::Service, "", "", "github.com"},
    {"glab", Net::Service, "", "", "gitlab.com"},
    {"http-server", Net::Server},
    {"serve", Net::Server},
    {"live-server", Net::Server},
    {"lighttpd", Net::Server},
    {"nginx", Net::Server},
    {"caddy", Net::Server},
    {"darkhttpd", Net::Server},
    {"miniserve", Net::Server},
    {"webfsd", Net::Server},
    {"thttpd", Net::Server},
    {"mini_httpd", Net::Server},
    {"httpd", Net::Server},
    {"apache2", Net::Server},
    {"sshd", Net::Server},
    {"dropbear", Net::Server},
    {"vsftpd", Net::Server},
    {"proftpd", Net::Server},
    {"pure-ftpd", Net::Server},
    {"ngrok", Net::Server},
    {"cloudflared", Net::Server},
    {"lt", Net::Server},
    {"localtunnel", Net::Server},
    {"bore", Net::Server},
    {"frpc", Net::Server},
    {"frps", Net::Server},
    {"chisel", Net::Server},
    {"jupyter", Net::Server},
    {"jupyter-notebook", Net::Server},
    {"jupyter-lab", Net::Server},
    {"uvicorn", Net::Server},
    {"gunicorn", Net::Server},
    {"hypercorn", Net::Server},
    {"waitress-serve", Net::Server},
    {"daphne", Net::Server},
    {"twistd", Net::Server},
    {"ttyd", Net::Server},
    {"gotty", Net::Server},
    {"websocketd", Net::Server},
    {"tcpserver", Net::Server},
    {"tmate", Net::Server},
    {"upterm", Net::Server},
    {"sshx", Net::Server},
    {"updog", Net::Server},
    {"uploadserver", Net::Server},
};

const NetProgram* net_program(std::string_view name) {
    static const auto by_name = [] {
        std::unordered_map<std::string_view, const NetProgram*> out;
        for (const auto& p : kNetPrograms) out.emplace(p.name, &p);
        return out;
    }();
    if (name.starts_with("nc.")) name = "nc";  // nc.openbsd, nc.traditional
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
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

bool is_option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

// The operands of a program: its words after the options, skipping the values of the options
// that take one; long options written "--name=value" carry theirs.
std::vector<std::size_t> operands(const LineCommand& lc, const NetProgram* p) {
    std::vector<std::size_t> out;
    const auto& words = lc.command->words;
    bool options = true;
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (options && w == "--") {
            options = false;
            continue;
        }
        if (!options || !is_option(w)) {
            out.push_back(k);
            continue;
        }
        if (p == nullptr) continue;
        if (w.starts_with("--")) {
            if (w.find('=') == npos &&
                p->long_values.find(fmt::format(" {} ", w.substr(2))) != npos) {
                ++k;
            }
            continue;
        }
        // Short options run together; one that takes a value takes the rest or the next word.
        for (std::size_t j = 1; j < w.size(); ++j) {
            if (p->short_values.find(w[j]) != npos) {
                if (j + 1 == w.size()) ++k;
                break;
            }
        }
    }
    return out;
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
constexpr std::string_view kRemoteSchemes[] = {
    "http",   "https",   "ftp",    "ftps",    "sftp",   "scp",     "ssh",      "ws",
    "wss",    "rtmp",    "rtmps",  "rtmpt",   "rtsp",   "rtsps",   "rtp",      "srtp",
    "srt",    "udp",     "tcp",    "tls",     "mms",    "mmsh",    "mmst",     "telnet",
    "ldap",   "ldaps",   "smtp",   "smtps",   "imap",   "imaps",   "pop3",     "pop3s",
    "gopher", "gophers", "dict",   "tftp",    "mqtt",   "mqtts",   "git",      "svn",
    "rsync",  "smb",     "nfs",    "dav",     "davs",   "webdav",  "irc",      "ircs",
    "xmpp",   "sip",     "sips",   "redis",   "rediss", "mongodb", "postgres", "postgresql",
    "mysql",  "amqp",    "amqps",  "nats",    "kafka",  "grpc",    "zmq",      "icecast",
    "hls",    "socks",   "socks4", "socks4a", "socks5", "socks5h",
};

// A host named by an address of one of those schemes in a word ("git+ssh://h" counts by its
// last part).
std::optional<std::string> scheme_host(std::string_view w) {
    for (auto at = w.find("://"); at != npos; at = w.find("://", at + 3)) {
        std::size_t begin = at;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(w[begin - 1])) ||
                             w[begin - 1] == '+' || w[begin - 1] == '.' || w[begin - 1] == '-')) {
            --begin;
        }
        std::string scheme(w.substr(begin, at - begin));
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto plus = scheme.rfind('+'); plus != npos) scheme = scheme.substr(plus + 1);
        if (std::find(std::begin(kRemoteSchemes), std::end(kRemoteSchemes), scheme) ==
            std::end(kRemoteSchemes)) {
            continue;
        }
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
    return one_of(w, {"A",     "AAAA", "MX",  "NS",     "TXT",  "SOA",  "CNAME", "PTR",   "SRV",
                      "ANY",   "CAA",  "DS",  "DNSKEY", "AXFR", "IXFR", "HINFO", "NAPTR", "TLSA",
                      "SSHFP", "SPF",  "IN",  "CH",     "HS",   "a",    "aaaa",  "mx",    "ns",
                      "txt",   "any",  "soa", "cname",  "ptr",  "srv"}) ||
           w.starts_with('+');
}

// The subcommands of git that reach a remote, and the places its operands name there.
constexpr std::string_view kGitNetworkCommands[] = {
    "clone",     "fetch",     "pull",    "push",       "remote",
    "ls-remote", "submodule", "archive", "send-email", "request-pull",
};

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
    return fmt::format("Opens a network connection with {}", program);
}

std::string server_with(std::string_view program) {
    return fmt::format("Starts a server with {} that hands data to whoever connects to it",
                       program);
}

// Whether a netcat-like program is told to listen.
bool listens(const LineCommand& lc) {
    const auto& words = lc.command->words;
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (w == "--listen" || w == "--keep-open") return true;
        if (w.size() > 1 && w[0] == '-' && w[1] != '-' && w.find('l') != npos) return true;
    }
    return false;
}

void read_socat(const LineCommand& lc, ProgramReading& r) {
    const auto& words = lc.command->words;
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        std::string upper(word(lc, k));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find("-LISTEN") != npos || upper.starts_with("UDP-RECV") ||
            upper.starts_with("SSL-L") || upper.starts_with("UDP4-RECV") ||
            upper.starts_with("UDP6-RECV")) {
            note_unnamed(r, server_with(lc.name));
            return;
        }
        for (const auto type : {"TCP:", "TCP4:", "TCP6:", "UDP:", "UDP4:", "UDP6:", "OPENSSL:",
                                "SSL:", "SCTP:", "SOCKS4:", "SOCKS4A:", "SOCKS5:", "PROXY:",
                                "UDP-SENDTO:", "UDP-DATAGRAM:", "DCCP:"}) {
            if (upper.starts_with(type) && fixed(lc, k)) {
                const auto rest =
                    std::string_view(word(lc, k)).substr(std::string_view(type).size());
                add_target(r.targets, host_of(rest), "url");
            }
        }
    }
    note_unnamed(r, connection_with(lc.name));
}

void read_net_program(const LineCommand& lc, const NetProgram& p, ProgramReading& r) {
    const auto& words = lc.command->words;
    const auto ops = operands(lc, &p);
    const auto only_help = std::all_of(
        words.begin() + static_cast<std::ptrdiff_t>(lc.program) + 1, words.end(),
        [](const std::string& w) {
            return one_of(w, {"--help", "-h", "--version", "-V", "-v", "help", "version"});
        });
    if (only_help && words.size() > lc.program + 1) return;
    switch (p.role) {
        case Net::Server:
            note_unnamed(r, server_with(lc.name));
            return;
        case Net::Service:
            if (!p.host.empty()) add_target(r.targets, std::string(p.host), "url");
            note_unnamed(r, connection_with(lc.name));
            return;
        case Net::Connect:
            if (one_of(p.name, {"nc", "ncat", "netcat"}) && listens(lc)) {
                note_unnamed(r, server_with(lc.name));
                return;
            }
            for (const auto k : ops) {
                if (!fixed(lc, k)) continue;
                const auto host = host_of(word(lc, k));
                // The operands after the host are ports.
                if (!host.empty() && host.find_first_not_of("0123456789") != npos) {
                    add_target(r.targets, host, "url");
                    if (p.name != "nmap" && p.name != "fping") break;
                }
            }
            // A host given with an option ("-h db", "--host=db").
            for (std::size_t k = lc.program + 1; k + 1 < words.size(); ++k) {
                if (one_of(word(lc, k), {"-h", "--host", "-H"}) && fixed(lc, k + 1)) {
                    add_target(r.targets, host_of(word(lc, k + 1)), "url");
                }
                if (word(lc, k).starts_with("--host=")) {
                    add_target(r.targets, host_of(word(lc, k).substr(7)), "url");
                }
            }
            note_unnamed(r, connection_with(lc.name));
            return;
        case Net::Fetch:
            for (const auto k : ops) {
                if (!fixed(lc, k)) continue;
                const std::string_view w = word(lc, k);
                // httpie's request line: a method, the address, then headers and fields.
                if (one_of(p.name, {"http", "https", "xh", "xhs"})) {
                    if (std::all_of(w.begin(), w.end(),
                                    [](char c) { return c >= 'A' && c <= 'Z'; })) {
                        continue;
                    }
                    add_target(r.targets, host_of(w), "url");
                    break;
                }
                add_target(r.targets, host_of(w), "url");
            }
            for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
                if (word(lc, k) == "--url" && k + 1 < words.size() && fixed(lc, k + 1)) {
                    add_target(r.targets, host_of(word(lc, k + 1)), "url");
                } else if (word(lc, k).starts_with("--url=")) {
                    add_target(r.targets, host_of(word(lc, k).substr(6)), "url");
                }
            }
            note_unnamed(r, connection_with(lc.name));
            return;
        case Net::Remote:
            for (std::size_t n = 0; n < ops.size(); ++n) {
                const auto k = ops[n];
                if (!fixed(lc, k)) continue;
                const bool ssh_like = one_of(p.name, {"ssh", "autossh", "mosh", "ssh-copy-id",
                                                      "sftp", "dbclient", "rsh", "rlogin"});
                if (ssh_like) {
                    // The first operand is the host; what follows is a command run there.
                    add_target(r.targets, host_of(word(lc, k)), "ssh_target");
                    break;
                }
                if (p.name == "smbclient" && word(lc, k).starts_with("//")) {
                    add_target(r.targets, host_of(std::string_view(word(lc, k)).substr(2)),
                               "scp_target");
                    continue;
                }
                add_target(r.targets, remote_host(word(lc, k)), "scp_target");
            }
            if (one_of(p.name,
                       {"ssh", "autossh", "mosh", "ssh-copy-id", "sftp", "rclone", "smbclient"})) {
                note_unnamed(r, connection_with(lc.name));
            } else if (std::any_of(ops.begin(), ops.end(),
                                   [&](std::size_t k) { return !fixed(lc, k); })) {
                note_unnamed(r, connection_with(lc.name));
            }
            return;
        case Net::Resolve:
            for (const auto k : ops) {
                if (!fixed(lc, k)) continue;
                std::string_view w = word(lc, k);
                if (dns_word(w)) continue;
                if (w.starts_with('@')) w.remove_prefix(1);
                if (p.name == "resolvectl" && one_of(w, {"query", "service", "openpgp", "tlsa"})) {
                    continue;
                }
                add_target(r.targets, host_of(w), "url");
            }
            note_unnamed(r, connection_with(lc.name));
            return;
        case Net::Mail:
            for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
                const std::string_view w = word(lc, k);
                const auto at = w.rfind('@');
                if (at != npos && fixed(lc, k))
                    add_target(r.targets, host_of(w.substr(at + 1)), "url");
            }
            note_unnamed(r, connection_with(lc.name));
            return;
    }
}

void read_git(const LineCommand& lc, ProgramReading& r) {
    const auto& words = lc.command->words;
    std::size_t k = lc.program + 1;
    while (k < words.size() && is_option(word(lc, k))) {
        k += one_of(word(lc, k), {"-C", "-c", "--git-dir", "--work-tree", "--namespace"}) ? 2 : 1;
    }
    if (k >= words.size()) return;
    const std::string_view sub = word(lc, k);
    if (one_of(sub, {"daemon", "instaweb"})) {
        note_unnamed(r, server_with("git"));
        return;
    }
    if (std::find(std::begin(kGitNetworkCommands), std::end(kGitNetworkCommands), sub) ==
        std::end(kGitNetworkCommands)) {
        return;
    }
    for (++k; k < words.size(); ++k) {
        std::string_view w = word(lc, k);
        if (!fixed(lc, k)) {
            note_unnamed(r, connection_with("git"));
            continue;
        }
        if (sub == "send-email") {
            const auto at = w.rfind('@');
            if (at != npos) add_target(r.targets, host_of(w.substr(at + 1)), "url");
            continue;
        }
        if (w.starts_with("--") && w.find('=') != npos) w = w.substr(w.find('=') + 1);
        if (is_option(w)) continue;
        add_target(r.targets, git_remote(w), "git_remote");
    }
    if (sub == "send-email") note_unnamed(r, connection_with("git"));
}

// Publishing to a registry named by the program, not the command.
void read_publish(const LineCommand& lc, ProgramReading& r) {
    const auto& words = lc.command->words;
    if (lc.program + 1 >= words.size()) return;
    const std::string_view sub = word(lc, lc.program + 1);
    const auto name = lc.name;
    if ((name == "twine" && sub == "upload") ||
        (one_of(name, {"uv", "poetry", "flit", "hatch"}) && sub == "publish")) {
        add_target(r.targets, std::string(kPypiUpload), "package_publish");
    } else if (name == "gem" && sub == "push") {
        add_target(r.targets, std::string(kGemRegistry), "package_publish");
    } else if (one_of(name, {"yarn", "pnpm", "bun"}) && sub == "publish") {
        add_target(r.targets, std::string(kNpmRegistry), "package_publish");
    } else if (one_of(name, {"docker", "podman", "buildah", "nerdctl"}) &&
               one_of(sub, {"push", "login"})) {
        for (std::size_t k = lc.program + 2; k < words.size(); ++k) {
            const std::string_view w = word(lc, k);
            if (is_option(w) || !fixed(lc, k)) continue;
            const auto first = w.substr(0, w.find('/'));
            const bool registry =
                w.find('/') != npos &&
                (first.find('.') != npos || first.find(':') != npos || first == "localhost");
            add_target(r.targets, registry ? host_of(first) : std::string(kDockerRegistry),
                       "package_publish");
            break;
        }
    }
}

// What the programs of the line do on the network, read from their words.
ProgramReading read_programs(const ShellLine& line) {
    ProgramReading r;
    for (const auto& lc : line.commands) {
        const auto& c = *lc.command;
        for (const auto* list : {&c.words, &c.redirects}) {
            for (const auto& w : *list) {
                for (const auto device : {"/dev/tcp/", "/dev/udp/"}) {
                    if (w.find(device) != npos) {
                        note_unnamed(r, fmt::format("Opens a network connection through {}",
                                                    std::string_view(device).substr(0, 8)));
                    }
                }
                if (auto host = scheme_host(w)) add_target(r.targets, std::move(*host), "url");
            }
        }
        if (lc.program >= c.words.size()) continue;
        if (const auto* p = net_program(lc.name)) {
            if (p->name == "curl" || p->name == "wget") {
                if (sends_with_options(c.words, lc.program)) {
                    note_unnamed(
                        r, fmt::format("Sends data out with {} to an address the command builds",
                                       lc.name));
                }
            }
            read_net_program(lc, *p, r);
            continue;
        }
        if (lc.name == "socat") {
            read_socat(lc, r);
            continue;
        }
        if (lc.name == "git") {
            read_git(lc, r);
            continue;
        }
        if (lc.name == "openssl" && lc.program + 1 < c.words.size()) {
            const std::string_view sub = c.words[lc.program + 1];
            if (sub == "s_server") note_unnamed(r, server_with("openssl"));
            if (one_of(sub, {"s_client", "s_time", "ocsp"})) {
                for (std::size_t k = lc.program + 2; k + 1 < c.words.size(); ++k) {
                    if (one_of(c.words[k], {"-connect", "-url", "-host"}) && fixed(lc, k + 1)) {
                        add_target(r.targets, host_of(c.words[k + 1]), "url");
                    }
                }
                note_unnamed(r, connection_with("openssl"));
            }
            continue;
        }
        if (one_of(lc.name, {"iperf", "iperf3"})) {
            for (std::size_t k = lc.program + 1; k < c.words.size(); ++k) {
                if (c.words[k] == "-s" || c.words[k] == "--server") {
                    note_unnamed(r, server_with(lc.name));
                }
                if ((c.words[k] == "-c" || c.words[k] == "--client") && k + 1 < c.words.size()) {
                    add_target(r.targets, host_of(c.words[k + 1]), "url");
                }
            }
            note_unnamed(r, connection_with(lc.name));
            continue;
        }
        if (one_of(lc.name, {"getent"}) && lc.program + 2 < c.words.size() &&
            one_of(c.words[lc.program + 1], {"hosts", "ahosts", "ahostsv4", "ahostsv6"})) {
            for (std::size_t k = lc.program + 2; k < c.words.size(); ++k) {
                if (fixed(lc, k)) add_target(r.targets, host_of(c.words[k]), "url");
            }
            note_unnamed(r, connection_with("getent"));
            continue;
        }
        // The site builders' and web frameworks' own servers.
        if (lc.program + 1 < c.words.size() &&
            ((lc.name == "flask" && c.words[lc.program + 1] == "run") ||
             (one_of(lc.name, {"hugo", "mkdocs", "jekyll", "zola", "hexo"}) &&
              one_of(c.words[lc.program + 1], {"server", "serve", "s"})) ||
             (lc.name == "django-admin" && c.words[lc.program + 1] == "runserver"))) {
            note_unnamed(r, server_with(lc.name));
            continue;
        }
        // A media pipeline's network elements: "udpsink host=h", "tcpclientsink host=h".
        if (lc.name.starts_with("gst-launch")) {
            for (std::size_t k = lc.program + 1; k < c.words.size(); ++k) {
                if (c.words[k].starts_with("host=") && fixed(lc, k)) {
                    add_target(r.targets, host_of(std::string_view(c.words[k]).substr(5)), "url");
                }
            }
            continue;
        }
        read_publish(lc, r);
        if (lc.name.starts_with("php")) {
            for (std::size_t k = lc.program + 1; k < c.words.size(); ++k) {
                if (c.words[k].starts_with("-S")) note_unnamed(r, server_with(lc.name));
            }
        }
        const auto& code = lc.code;
        if (!code) continue;
        if (!code->module.empty()) {
            if (module_in(code->module, kPythonServerModules)) {
                note_unnamed(r, server_with(lc.name));
            } else if (module_in(code->module, kPythonClientModules)) {
                note_unnamed(r, connection_with(lc.name));
            }
            continue;
        }
        if (const auto name = network_name(*code)) {
            note_unnamed(
                r, fmt::format("Runs inline {} code that uses the network ({})", lc.name, *name));
        }
    }
    return r;
}

// The ssh hosts: the word after the options of each ssh command, its user information left
// out, read as the pattern "[a-zA-Z0-9][\w.-]*" reads it.
void ssh_hosts(const ShellLine& line, EgressTargets& out) {
    const auto* ssh = net_program("ssh");
    for (const auto& lc : line.commands) {
        if (lc.name != "ssh") continue;
        const auto ops = operands(lc, ssh);
        if (ops.empty()) continue;
        std::string_view w = lc.command->words[ops.front()];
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

EgressTargets extract_egress_targets(std::string_view command) {
    return extract_egress_targets(CommandText(command));
}

EgressTargets extract_egress_targets(const CommandText& command_text) {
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
    const auto line = read_shell_line(text);
    ssh_hosts(*line, out);
    for (const auto& [p, host] :
         {std::pair{kNpmPublish, kNpmRegistry}, std::pair{kCargoPublish, kCargoRegistry}}) {
        const auto r = search(p, command_text);
        if (r == RegexOutcome::Match) add_target(out, std::string(host), "package_publish");
        if (r == RegexOutcome::Undecided) out.undecided = true;
    }
    // The places the programs' words name however they are written.
    for (auto& t : read_programs(*line).targets.targets) add_target(out, t.target, t.kind);
    return out;
}

EgressDirection classify_egress_direction(std::string_view command) {
    return classify_egress_direction(CommandText(command));
}

EgressDirection classify_egress_direction(const CommandText& command_text) {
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
    const auto line = read_shell_line(text);
    for (const auto& lc : line->commands) {
        if (lc.program < lc.command->words.size() &&
            sends_with_options(lc.command->words, lc.program)) {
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

std::optional<std::string> egress_summary(const EgressTargets& found, const CommandText& command) {
    if (found.targets.empty()) return read_programs(*read_shell_line(command.text())).unnamed;
    std::string joined;
    for (const auto& t : found.targets) {
        if (!joined.empty()) joined += ", ";
        joined += t.target;
    }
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
    const CommandText text(command);
    return egress_summary(extract_egress_targets(text), text);
}

}  // namespace vellumora::guard
