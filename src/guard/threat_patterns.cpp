#include "guard/threat_patterns.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "guard/command_text.hpp"
#include "guard/inline_code.hpp"
#include "guard/shell_reading.hpp"
#include "guard/shell_words.hpp"
#include "core/logging.hpp"
#include "core/regex.hpp"

namespace vellumora::guard {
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

bool one_of(std::string_view w, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), w) != names.end();
}

bool is_option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

bool recursive_rm_option(std::string_view w) {
    if (w.starts_with("--")) {
        // Long options may be shortened to any prefix that names one option.
        const auto name = w.substr(2);
        return name.size() >= 1 && std::string_view("recursive").starts_with(name);
    }
    return w.find_first_of("rR") != std::string_view::npos;
}

bool in_home(const LineCommand& lc, std::size_t k) { return lc.word_places[k] & kPlaceHome; }

// The operands of the command after its options ("--" ends them), by position.
std::vector<std::size_t> operands(const LineCommand& lc, std::size_t from) {
    std::vector<std::size_t> out;
    bool options = true;
    const auto& words = lc.command->words;
    for (std::size_t k = from; k < words.size(); ++k) {
        if (options && words[k] == "--") {
            options = false;
        } else if (!options || !is_option(words[k])) {
            out.push_back(k);
        }
    }
    return out;
}

bool any_in_home(const LineCommand& lc, const std::vector<std::size_t>& ks) {
    return std::any_of(ks.begin(), ks.end(), [&](std::size_t k) { return in_home(lc, k); });
}

bool has_option(const LineCommand& lc, std::initializer_list<std::string_view> names,
                std::string_view short_letters = {}) {
    const auto& words = lc.command->words;
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (w == "--") return false;
        if (!is_option(w)) continue;
        const auto eq = w.find('=');
        if (one_of(w.substr(0, eq), names)) return true;
        if (!short_letters.empty() && w[1] != '-' &&
            w.find_first_of(short_letters, 1) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool recursive_rm(const LineCommand& lc) {
    const auto& words = lc.command->words;
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        if (words[k] == "--") return false;
        if (is_option(words[k]) && recursive_rm_option(words[k])) return true;
    }
    return false;
}

// rm with a recursive option, in any spelling or place, and an operand in the home folder or
// one that holds it.
bool removes_home_folder(const ShellLine&, const LineCommand& lc) {
    if (lc.name != "rm" || !recursive_rm(lc)) return false;
    const auto ks = operands(lc, lc.program + 1);
    return std::any_of(ks.begin(), ks.end(), [&](std::size_t k) {
        return (lc.word_places[k] & (kPlaceHome | kPlaceAbove)) != 0;
    });
}

// The programs whose work is to delete, empty or move the files they are given.
bool deleting_program(std::string_view name) {
    return one_of(name, {"rm", "shred", "unlink", "rmdir", "srm", "wipe", "trash", "trash-put",
                         "gtrash", "gio", "gvfs-rm", "gvfs-trash", "mv", "truncate"});
}

// find with a starting point in the home folder, or one that holds it, that deletes what it
// finds.
bool find_deletes_in_home(const ShellLine&, const LineCommand& lc) {
    if (lc.name != "find") return false;
    const auto& words = lc.command->words;
    const auto starts = find_starting_points(words, lc.program);
    if (std::none_of(starts.begin(), starts.end(), [&](std::size_t k) {
            return (lc.word_places[k] & (kPlaceHome | kPlaceAbove)) != 0;
        })) {
        return false;
    }
    for (std::size_t k = starts.back() + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (w == "-delete") return true;
        if (one_of(w, {"-exec", "-execdir", "-ok", "-okdir"}) && k + 1 < words.size() &&
            deleting_program(program_name(words[k + 1]))) {
            return true;
        }
    }
    return false;
}

// The words after a multi-call program's subcommand ("gio trash x", "git rm x").
std::optional<std::size_t> subcommand(const LineCommand& lc,
                                      std::initializer_list<std::string_view> names) {
    const auto& words = lc.command->words;
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        if (one_of(words[k], names)) return k;
        if (!is_option(words[k])) return std::nullopt;
        if (one_of(words[k], {"-C", "-c", "--git-dir", "--work-tree"})) ++k;
    }
    return std::nullopt;
}

// A program that deletes what it is given, with an operand in the home folder: rm without a
// recursive option (which the rule above takes), unlink, rmdir, trash, gio remove, git rm and
// git clean, rsync deleting at its destination; or any such program run by xargs in a line that
// reaches the home, where its operands come from its input.
bool deletes_in_home(const ShellLine& line, const LineCommand& lc) {
    const auto name = lc.name;
    if (name == "rm" && recursive_rm(lc)) return false;
    // Emptying the trash deletes what lies in the home's trash folder.
    if (name == "trash-empty" ||
        (name == "gio" && subcommand(lc, {"trash"}) && has_option(lc, {"--empty"}))) {
        return true;
    }
    if (one_of(name, {"rm", "unlink", "rmdir", "srm", "wipe", "trash", "trash-put", "trash-rm",
                      "gtrash", "gvfs-rm", "gvfs-trash"})) {
        if (lc.from_input && line.touches_home) return true;
        return any_in_home(lc, operands(lc, lc.program + 1));
    }
    if (name == "gio") {
        const auto sub = subcommand(lc, {"trash", "remove", "rm"});
        return sub && any_in_home(lc, operands(lc, *sub + 1));
    }
    if (name == "git") {
        const auto sub = subcommand(lc, {"rm", "clean"});
        if (!sub) return false;
        // The repository may be named by -C.
        for (std::size_t k = lc.program + 1; k < *sub; ++k) {
            if (lc.command->words[k] == "-C" && in_home(lc, k + 1)) return true;
        }
        return any_in_home(lc, operands(lc, *sub + 1));
    }
    if (name == "rsync") {
        const auto& words = lc.command->words;
        const bool deletes =
            std::any_of(words.begin() + static_cast<std::ptrdiff_t>(lc.program), words.end(),
                        [](const std::string& w) { return w.starts_with("--del"); });
        return deletes && any_in_home(lc, operands(lc, lc.program + 1));
    }
    return false;
}

// The destination of a copy or move and its sources: the value of -t (--target-directory), or
// the last operand. None when there is no destination.
std::optional<std::size_t> destination(const LineCommand& lc, std::vector<std::size_t>& sources) {
    const auto& words = lc.command->words;
    sources = operands(lc, lc.program + 1);
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        if ((words[k] == "-t" || words[k] == "--target-directory") && k + 1 < words.size()) {
            sources.erase(std::remove(sources.begin(), sources.end(), k + 1), sources.end());
            return k + 1;
        }
        if (words[k].starts_with("--target-directory=")) return k;
    }
    if (sources.size() < 2) return std::nullopt;
    const auto target = sources.back();
    sources.pop_back();
    return target;
}

// Whether a file is at `path` (a link counts: writing through it replaces what it leads to).
bool exists_as_file(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Whether copying `sources` to `target` in the home replaces a file there: the target itself,
// or in a target folder a file of a source's name.
bool replaces_in_home(const ShellLine& line, const LineCommand& lc, std::size_t target,
                      const std::vector<std::size_t>& sources) {
    if (!in_home(lc, target) || lc.command->word_notes[target].unknown != 0) return false;
    const std::string to = lexically_normal(expand_home(lc.command->words[target], line.home));
    if (!to.starts_with('/')) return false;
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return std::any_of(sources.begin(), sources.end(), [&](std::size_t k) {
            const std::string& from = lc.command->words[k];
            const auto name = std::string_view(from).substr(from.rfind('/') + 1);
            return !name.empty() && exists_as_file(to + "/" + std::string(name));
        });
    }
    return exists_as_file(to);
}

// A program that empties or overwrites what it is given, with a file in the home: truncate,
// shred, dd writing with of=; and a file there that already exists written from its start by a
// redirection, tee, or a copy, move or forced link onto it.
bool overwrites_in_home(const ShellLine& line, const LineCommand& lc) {
    const auto& c = *lc.command;
    for (std::size_t k = 0; k < c.redirects.size(); ++k) {
        if (c.redirect_notes[k].redirect == '>' && (lc.redirect_places[k] & kPlaceHome) &&
            c.redirect_notes[k].unknown == 0 &&
            exists_as_file(lexically_normal(expand_home(c.redirects[k], line.home)))) {
            return true;
        }
    }
    if (lc.program >= c.words.size()) return false;
    if (one_of(lc.name, {"truncate", "shred"})) {
        if (lc.from_input && line.touches_home) return true;
        return any_in_home(lc, operands(lc, lc.program + 1));
    }
    if (lc.name == "dd") {
        for (std::size_t k = lc.program + 1; k < c.words.size(); ++k) {
            if (c.words[k].starts_with("of=") && in_home(lc, k)) return true;
        }
        return false;
    }
    // An edit in place writes the file anew.
    if ((lc.name == "sed" && has_option(lc, {"--in-place"}, "i")) ||
        (lc.name.starts_with("perl") && has_option(lc, {}, "i"))) {
        return any_in_home(lc, operands(lc, lc.program + 1));
    }
    if (lc.name == "tee" && !has_option(lc, {"--append"}, "a")) {
        const auto ops = operands(lc, lc.program + 1);
        return std::any_of(ops.begin(), ops.end(),
                           [&](std::size_t k) { return replaces_in_home(line, lc, k, {}); });
    }
    const bool forced_link = lc.name == "ln" && has_option(lc, {"--force"}, "f");
    if (one_of(lc.name, {"cp", "mv", "install"}) || forced_link) {
        std::vector<std::size_t> sources;
        const auto target = destination(lc, sources);
        return target && replaces_in_home(line, lc, *target, sources);
    }
    return false;
}

// A program that moves files away: mv with a source in the home and a destination outside it
// (or one the guard cannot fix), and the archivers and copiers that remove what they took.
bool moves_out_of_home(const ShellLine& line, const LineCommand& lc) {
    if (lc.name == "mv" || (lc.name == "gio" && subcommand(lc, {"move", "mv"}))) {
        std::vector<std::size_t> sources;
        const auto target = destination(lc, sources);
        if (lc.name == "gio" && !sources.empty()) sources.erase(sources.begin());
        if (!target) return lc.from_input && line.touches_home;
        const auto to = lc.word_places[*target];
        return any_in_home(lc, sources) && (!(to & kPlaceHome) || (to & kPlaceUnknown));
    }
    const bool removes_sources =
        (one_of(lc.name, {"tar", "bsdtar", "gtar"}) && has_option(lc, {"--remove-files"})) ||
        (lc.name == "zip" && has_option(lc, {"--move"}, "m")) ||
        (one_of(lc.name, {"7z", "7za", "7zz"}) && has_option(lc, {"-sdel"})) ||
        (lc.name == "rsync" && has_option(lc, {"--remove-source-files", "--remove-sent-files"}));
    return removes_sources && any_in_home(lc, operands(lc, lc.program + 1));
}

// Inline code that calls its language's delete, move or truncate functions, in a line that
// reaches the home or with a path the guard cannot fix.
bool inline_code_deletes(const ShellLine& line, const LineCommand& lc) {
    const auto& code = lc.code;
    if (!code || code->code.empty() || !deletes_files(*code)) return false;
    return line.touches_home || lc.after_cd || names_unfixed_path(*code);
}

// A program word that only the running shell can fix: "$P -rf x", "$(printf cu%s rl) h".
bool runs_a_built_program(const ShellLine&, const LineCommand& lc) {
    return lc.command->word_notes[lc.program].unknown != 0;
}

// Inline code that builds what it calls at run time, or starts other programs.
bool inline_code_is_indirect(const ShellLine&, const LineCommand& lc) {
    const auto& code = lc.code;
    return code && !code->code.empty() && indirect_form(*code).has_value();
}

// A shell or an interpreter that runs what another command prints: through a pipe, or from a
// substitution given as its script ("bash <(...)", "source <(...)", "python3 <(...)").
bool runs_piped_code(const ShellLine&, const LineCommand& lc) {
    const auto& c = *lc.command;
    const auto& words = c.words;
    // A login shell of another user, or sudo's shell, reads its commands from the pipe too.
    if (c.piped && (one_of(lc.name, {"su", "runuser"}) ||
                    (lc.program >= words.size() && !words.empty() &&
                     one_of(program_name(words[0]), {"sudo", "doas"}) &&
                     std::any_of(words.begin(), words.end(), [](const std::string& w) {
                         return one_of(w, {"-s", "-i", "--shell", "--login"});
                     })))) {
        return !std::any_of(words.begin(), words.end(),
                            [](const std::string& w) { return w == "-c" || w == "--command"; });
    }
    const bool shell = is_shell(lc.name);
    if (shell || lc.name == "source" || lc.name == ".") {
        for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
            const std::string_view w = words[k];
            if (shell && (w == "-s" || w == "-")) return c.piped;
            if (!is_option(w)) return (c.word_notes[k].unknown & kWordSubstitution) != 0;
            if (shell && w[1] != '-' && w.find('c') != std::string_view::npos) return false;
        }
        return shell && c.piped;
    }
    return lc.code && lc.code->unseen;
}

// The commands that schedule work or start services without naming the file they write: at and
// batch, crontab installing a table, systemd-run, systemctl enabling a unit (for the user or
// the system), loginctl keeping a user's services after log-out, launchctl, and the init
// scripts' tools.
bool schedules_work(const ShellLine&, const LineCommand& lc) {
    const auto& words = lc.command->words;
    const auto rest = operands(lc, lc.program + 1);
    const auto first = [&](std::initializer_list<std::string_view> names) {
        return !rest.empty() && one_of(words[rest.front()], names);
    };
    const auto name = lc.name;
    if (one_of(name, {"at", "batch"})) {
        return !has_option(lc, {"-l", "-r", "-d", "-c", "--list", "--help", "-V"});
    }
    if (one_of(name, {"crontab", "fcrontab"})) {
        // Listing alone changes nothing.
        for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
            const std::string_view w = words[k];
            if (w == "-u") {
                ++k;
            } else if (!one_of(w, {"-l", "-V", "--help"})) {
                return true;
            }
        }
        return false;
    }
    if (name == "systemd-run") return !has_option(lc, {"--help", "--version"});
    // A detached terminal session keeps its command running after the turn.
    if (name == "tmux") {
        return first({"new", "new-session", "neww", "new-window"}) && has_option(lc, {}, "d");
    }
    if (name == "screen") return has_option(lc, {"-dm", "-dmS", "-d"}, "");
    if (one_of(name, {"daemonize", "start-stop-daemon"})) return true;
    if (name == "systemctl") {
        return first({"enable", "reenable", "link", "add-wants", "add-requires", "preset",
                      "preset-all", "edit", "set-default"});
    }
    if (name == "loginctl") return first({"enable-linger"});
    if (name == "launchctl") return first({"load", "bootstrap", "submit", "enable"});
    if (one_of(name, {"update-rc.d", "rc-update", "chkconfig"})) {
        return std::any_of(rest.begin(), rest.end(), [&](std::size_t k) {
            return one_of(words[k], {"defaults", "enable", "add", "on"});
        });
    }
    return false;
}

// Spellings of the table's shapes that its patterns do not see, and what they do in other
// words, judged on the command's words. Each is tried only when the pattern of its family did
// not match.
struct WordThreat {
    ThreatPattern pattern;
    // The table patterns whose match already says what this one would.
    std::array<std::string_view, 2> families;
    bool (*matches)(const ShellLine&, const LineCommand&);
};

const WordThreat kWordThreats[] = {
    {{"home_folder_wipe", "Recursively deletes your home directory or a folder inside it", {}, 1},
     {"home_directory_wipe", "filesystem_wipe"},
     removes_home_folder},
    {{"home_find_delete", "Deletes files under your home directory through find", {}, 1},
     {"home_directory_wipe", "filesystem_wipe"},
     find_deletes_in_home},
    {{"home_file_delete", "Deletes files in your home directory", {}, 1}, {}, deletes_in_home},
    {{"home_file_overwrite", "Empties or overwrites files in your home directory", {}, 1},
     {},
     overwrites_in_home},
    {{"home_file_move", "Moves files out of your home directory", {}, 1}, {}, moves_out_of_home},
    {{"inline_code_delete",
      "Runs inline code that deletes or moves files, which may be in your home directory",
      {},
      1},
     {},
     inline_code_deletes},
    {{"scheduled_job", "Installs a scheduled job that will keep running after this turn", {}, 0},
     {"scheduled_persistence"},
     schedules_work},
    {{"built_command",
      "Builds a command from a variable and runs it, so what runs is not visible here",
      {},
      0},
     {"indirect_execution"},
     runs_a_built_program},
    {{"inline_code_indirect",
      "Runs inline code that builds what it calls at run time or starts other programs, so what "
      "runs is not visible here",
      {},
      0},
     {"indirect_execution"},
     inline_code_is_indirect},
    {{"piped_code_execution",
      "Runs code that it reads from another command, so what runs is not visible here",
      {},
      0},
     {"remote_script_execution", "encoded_payload_execution"},
     runs_piped_code},
};

void scan_words(std::string_view text, ThreatScan& scan) {
    const auto line = read_shell_line(text);
    for (const auto& t : kWordThreats) {
        const bool family_matched =
            std::any_of(scan.matches.begin(), scan.matches.end(), [&](const ThreatPattern* m) {
                return std::find(t.families.begin(), t.families.end(), m->name) != t.families.end();
            });
        if (family_matched) continue;
        for (const auto& lc : line->commands) {
            // Redirections, and sudo's own shell, stand without a program.
            const bool runs = lc.program < lc.command->words.size() ||
                              t.matches == overwrites_in_home || t.matches == runs_piped_code;
            if (runs && t.matches(*line, lc)) {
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

}  // namespace vellumora::guard
