#include "agent/threat_patterns.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "agent/command_text.hpp"
#include "agent/shell_words.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/regex.hpp"

namespace vellumora::agent {
namespace {

// A command starts at the text's start, after a separator or at a new line, optionally behind
// sudo and its options; every pattern that names a program begins so.
constexpr std::array<ThreatPattern, 15> kThreats = {{
    {"remote_script_execution",
     "Downloads a script and runs it immediately, without it ever being read",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?(curl|wget)\b[^\n|]*\|\s*(sudo\s+)?(/[\w./-]*/)?(ba|z|k|da)?sh\b)re",
     2},
    {"process_substitution_execution",
     "Runs a script fetched from the network through process substitution",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?(ba|z|k|da)?sh\s*<\s*\(\s*(curl|wget)\b)re",
     2},
    {"encoded_payload_execution", "Decodes an encoded blob and runs it as a shell command",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?base64\s+(-d|--decode)\b[^\n]*\|\s*(/[\w./-]*/)?(ba|z|k|da)?sh\b)re",
     2},
    {"private_key_exfiltration", "Sends an SSH private key off this machine",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?(curl|wget|nc|ncat)\b[^\n]*(id_rsa|id_ed25519|id_ecdsa|id_dsa)\b)re",
     2},
    {"reverse_shell", "Opens a shell that someone else controls over the network",
     R"re((?i)((?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?(nc|ncat|netcat)\b[^\n]*\s-e\s|/dev/tcp/[\d.]+/\d+|(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?bash\s+-i\b[^\n]*>&))re",
     2},
    {"filesystem_wipe", "Recursively deletes the root of the filesystem",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?rm\s+(-[a-zA-Z]*\s+)*-[a-zA-Z]*[rR][a-zA-Z]*[^\n]*\s/(\s|$|\*))re",
     2},
    {"raw_device_write", "Writes directly to a disk device, destroying whatever is on it",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?(dd\b[^\n]*\bof=/dev/[sh]d[a-z]|mkfs(\.\w+)?\s+/dev/))re",
     2},
    {"sudoers_tampering", "Grants passwordless root by editing the sudoers file",
     R"re((?i)NOPASSWD[^\n]*>>?[^\n]*sudoers|>>?\s*/etc/sudoers)re", 2},
    {"home_directory_wipe", "Recursively deletes your home directory",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?rm\s+(-[a-zA-Z]*\s+)*-[a-zA-Z]*[rR][a-zA-Z]*\s+['\x22]?(~|\$HOME|\$\{HOME\})/?(\*)?['\x22]?(\s|$))re",
     1},
    {"credential_file_read", "Reads a system credential file",
     R"re((?i)(?:^|[;&|]\s*|\n)\s*(?:sudo\s+)?(cat|less|more|head|tail|grep|awk|sed|cp|mv)\b[^\n]*(/etc/shadow|/etc/gshadow)\b)re",
     1},
    {"shell_history_exfiltration",
     "Sends your shell history, which often contains secrets, off this machine",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?(curl|wget|nc|ncat)\b[^\n]*\.(bash_history|zsh_history)\b)re",
     1},
    {"setuid_escalation", "Marks a file setuid, letting it run with its owner's privileges",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?chmod\s+([0-7]?[4762][0-7]{3}|[ugoa]*\+s)\b)re",
     1},
    {"authorized_keys_append", "Adds an SSH key to your account, granting ongoing remote access",
     R"re((?i)>>?\s*[^\n]*\.ssh/authorized_keys)re", 1},
    {"scheduled_persistence", "Installs a scheduled job that will keep running after this turn",
     R"re((?i)((?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?(crontab\s+-|systemctl\s+enable\b|launchctl\s+load\b)|>>?\s*/var/spool/cron))re",
     0},
    {"indirect_execution",
     "Builds a command from a variable and runs it, so what runs is not visible here",
     R"re((?i)(?:^|[;&|]+\s*|\n)\s*(?:sudo\s+(?:-\w+\s+)*)?eval\s+[\x22']?\$)re", 0},
}};

// For each pattern of the table, the words it cannot match without (lower case): a command
// that holds every word of none of the groups is not searched.
const std::array<std::vector<WordGroup>, 15> kThreatWords = {{
    {{"curl", "|", "sh"}, {"wget", "|", "sh"}},
    {{"curl", "<"}, {"wget", "<"}},
    {{"base64", "|", "sh"}},
    {{"id_rsa"}, {"id_ed25519"}, {"id_ecdsa"}, {"id_dsa"}},
    {{"nc", "-e"}, {"netcat", "-e"}, {"/dev/tcp/"}, {"bash", "-i", ">&"}},
    {{"rm", "-", "/"}},
    {{"dd", "of=/dev/"}, {"mkfs", "/dev/"}},
    {{"nopasswd", "sudoers"}, {"/etc/sudoers"}},
    {{"rm", "~"}, {"rm", "$home"}, {"rm", "${home}"}},
    {{"/etc/shadow"}, {"/etc/gshadow"}},
    {{"bash_history"}, {"zsh_history"}},
    {{"chmod"}},
    {{">", ".ssh/authorized_keys"}},
    {{"crontab", "-"}, {"systemctl", "enable"}, {"launchctl", "load"}, {">", "/var/spool/cron"}},
    {{"eval", "$"}},
}};

struct CompiledThreat {
    const ThreatPattern* pattern;
    const std::vector<WordGroup>* words;
    Regex regex;
    CommandStarts starts;
    std::optional<Regex> at_starts;  // for a pattern that matches only at command starts
};

// Built on first use (other callers wait for it) and only read afterwards.
const std::vector<CompiledThreat>& compiled_threats() {
    static const std::vector<CompiledThreat> table = [] {
        std::vector<CompiledThreat> out;
        for (std::size_t i = 0; i < kThreats.size(); ++i) {
            const auto& t = kThreats[i];
            auto re = Regex::compile(t.regex);
            if (!re) {
                logging::error("agent", fmt::format("threat pattern {} failed to compile: {}",
                                                    t.name, re.error().text()));
                continue;
            }
            const CommandStarts starts = command_starts_of(t.regex);
            std::optional<Regex> anchored;
            if (starts != CommandStarts::Anywhere) {
                if (auto a = Regex::compile(t.regex, Regex::Anchoring::AtStart)) {
                    anchored = std::move(*a);
                }
            }
            out.push_back({&t, &kThreatWords[i], std::move(*re), starts, std::move(anchored)});
        }
        return out;
    }();
    return table;
}

// Whether `path` (expanded, absolute) is the home folder or lies inside it.
bool in_home(std::string_view path, std::string_view home) {
    const std::string normal = lexically_normal(path);
    return normal == home ||
           (normal.starts_with(home) && normal.size() > home.size() && normal[home.size()] == '/');
}

bool recursive_rm_option(std::string_view w) {
    if (w.starts_with("--")) {
        // Long options may be shortened to any prefix that names one option.
        const auto name = w.substr(2);
        return name.size() >= 1 && std::string_view("recursive").starts_with(name);
    }
    return w.find_first_of("rR") != std::string_view::npos;
}

// rm with a recursive option, in any spelling or place, and an operand in the home folder.
bool removes_home_folder(const ShellCommand& c, std::size_t p, std::string_view home) {
    if (program_name(c.words[p]) != "rm") return false;
    bool recursive = false;
    bool home_operand = false;
    bool options_end = false;
    for (std::size_t k = p + 1; k < c.words.size(); ++k) {
        const std::string_view w = c.words[k];
        if (!options_end && w == "--") {
            options_end = true;
        } else if (!options_end && w.size() > 1 && w[0] == '-') {
            recursive = recursive || recursive_rm_option(w);
        } else {
            home_operand = home_operand || in_home(w, home);
        }
    }
    return recursive && home_operand;
}

// find with a starting point in the home folder that deletes what it finds.
bool find_deletes_in_home(const ShellCommand& c, std::size_t p, std::string_view home) {
    if (program_name(c.words[p]) != "find") return false;
    std::size_t k = p + 1;
    while (k < c.words.size() && c.words[k].size() > 1 && c.words[k][0] == '-' &&
           (c.words[k] == "-H" || c.words[k] == "-L" || c.words[k] == "-P" || c.words[k] == "-D" ||
            c.words[k].starts_with("-O"))) {
        k += c.words[k] == "-D" ? 2 : 1;
    }
    bool home_start = false;
    for (; k < c.words.size(); ++k) {
        const std::string_view w = c.words[k];
        if (w.starts_with('-') || w == "(" || w == "!" || w == ",") break;
        home_start = home_start || in_home(w, home);
    }
    if (!home_start) return false;
    for (; k < c.words.size(); ++k) {
        const std::string_view w = c.words[k];
        if (w == "-delete") return true;
        if ((w == "-exec" || w == "-execdir" || w == "-ok" || w == "-okdir") &&
            k + 1 < c.words.size() && program_name(c.words[k + 1]) == "rm") {
            return true;
        }
    }
    return false;
}

// Spellings of the table's shapes that its patterns do not see, judged on the command's words.
// Each is tried only when the pattern of its family did not match.
struct WordThreat {
    ThreatPattern pattern;
    std::string_view family;
    bool (*matches)(const ShellCommand&, std::size_t program, std::string_view home);
};

constexpr std::array<WordThreat, 2> kWordThreats = {{
    {{"home_folder_wipe", "Recursively deletes your home directory or a folder inside it", {}, 1},
     "home_directory_wipe",
     removes_home_folder},
    {{"home_find_delete", "Deletes files under your home directory through find", {}, 1},
     "home_directory_wipe",
     find_deletes_in_home},
}};

// The home folder the rules compare with; none when it is unknown or the root itself, where
// every path would count as inside it.
std::optional<std::string> comparable_home() {
    const std::string home = lexically_normal(home_dir());
    if (!home.starts_with('/') || home == "/") return std::nullopt;
    return home;
}

void scan_words(std::string_view text, ThreatScan& scan) {
    const auto home = comparable_home();
    if (!home) return;
    std::vector<ShellCommand> commands;
    bool split = false;
    for (const auto& t : kWordThreats) {
        const bool family_matched =
            std::any_of(scan.matches.begin(), scan.matches.end(),
                        [&](const ThreatPattern* m) { return m->name == t.family; });
        if (family_matched) continue;
        if (!split) {
            commands = shell_commands(text, *home);
            split = true;
        }
        for (const auto& c : commands) {
            const std::size_t p = program_index(c.words);
            if (p < c.words.size() && t.matches(c, p, *home)) {
                scan.matches.push_back(&t.pattern);
                break;
            }
        }
    }
}

}  // namespace

std::span<const ThreatPattern> threat_table() { return kThreats; }

ThreatScan scan_threats(std::string_view command) { return scan_threats(CommandText(command)); }

ThreatScan scan_threats(const CommandText& text) {
    ThreatScan scan;
    for (const auto& t : compiled_threats()) {
        if (!text.may_hold(*t.words)) continue;
        switch (text.search(t.regex, t.at_starts ? &*t.at_starts : nullptr, t.starts)) {
            case RegexOutcome::Match:
                scan.matches.push_back(t.pattern);
                break;
            case RegexOutcome::Undecided:
                scan.undecided = true;
                break;
            case RegexOutcome::NoMatch:
                break;
        }
    }
    scan_words(text.text(), scan);
    std::stable_sort(
        scan.matches.begin(), scan.matches.end(),
        [](const ThreatPattern* a, const ThreatPattern* b) { return a->severity > b->severity; });
    return scan;
}

std::optional<std::string> threat_summary(const ThreatScan& scan) {
    if (scan.matches.empty()) return std::nullopt;
    const std::string_view first = scan.matches.front()->description;
    const std::size_t others = scan.matches.size() - 1;
    if (others == 0) return std::string(first);
    return fmt::format("{} (and {} other flagged pattern{})", first, others,
                       others == 1 ? "" : "s");
}

std::optional<std::string> threat_summary(std::string_view command) {
    return threat_summary(scan_threats(command));
}

}  // namespace vellumora::agent
