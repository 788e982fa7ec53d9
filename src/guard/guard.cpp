#include "guard/guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "guard/egress.hpp"
#include "guard/repetition.hpp"
#include "guard/shell_reading.hpp"
#include "guard/shell_words.hpp"
#include "guard/threat_patterns.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::guard {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kToolLogOutputChars = 300;
constexpr int kSkillWriteLimit = 3;
// Why a command is not inspected when a pattern could not be decided within its budget.
constexpr std::string_view kTooComplex = "command too complex to inspect";

// Files that hold credentials or run on their own. A marker ending in "/" matches the folder it
// names and anywhere in a path inside it, any other marker only at a path's end. Beside the
// shell's start-up and log-out files and the launch folders: the files that hand tools their
// passwords and keys, the desktop's keyring, and what a log-in, a session, a program's next
// start or an opened file runs without being asked for (version control's and the editors'
// configuration, desktop entries, services, scheduled tables).
constexpr std::string_view kSensitiveMarkers[] = {
    "/.zshrc",
    "/.zprofile",
    "/.zshenv",
    "/.zlogin",
    "/.zlogout",
    "/.config/zsh/",
    "/.bashrc",
    "/.bash_profile",
    "/.bash_login",
    "/.bash_logout",
    "/.bash_aliases",
    "/.bashrc.d/",
    "/.profile",
    "/.profile.d/",
    "/.config/fish/",
    "/.cshrc",
    "/.tcshrc",
    "/.login",
    "/.logout",
    "/.kshrc",
    "/.mkshrc",
    "/.xprofile",
    "/.xsession",
    "/.xsessionrc",
    "/.xinitrc",
    "/.pam_environment",
    "/library/launchagents/",
    "/library/launchdaemons/",
    "/.config/autostart/",
    "/.config/autostart-scripts/",
    "/.config/plasma-workspace/",
    "/.config/lxsession/",
    "/.config/openbox/",
    "/.config/i3/",
    "/.config/sway/",
    "/.config/hypr/",
    "/.config/systemd/",
    "/.local/share/systemd/",
    "/.local/share/dbus-1/",
    "/share/applications/",
    "/.config/environment.d/",
    "/.config/mimeapps.list",
    "/.local/bin/",
    // The folders that hold several of the marked ones, given whole.
    "/.config",
    "/.local",
    "/.local/share",
    "/.git",
    "/.vimrc",
    "/.vim/",
    "/.config/nvim/",
    "/.emacs",
    "/.emacs.d/",
    "/.tmux.conf",
    "/.config/tmux/",
    "/.screenrc",
    // What an interpreter or a debugger loads at each start: the user's own Python packages
    // (their .pth files and usercustomize run with every Python), IPython's start-up folder,
    // the debugger's start files.
    "/.local/lib/",
    "/.ipython/",
    "/.gdbinit",
    "/.config/gdb/",
    "/.ssh/",
    "/.aws/",
    "/.gnupg/",
    "/.config/gh/",
    "/.netrc",
    "/.git-credentials",
    "/.gitconfig",
    "/.config/git/",
    "/.git/config",
    "/.hgrc",
    "/.config/hg/",
    "/.npmrc",
    "/.pypirc",
    "/.docker/",
    "/.kube/",
    "/.local/share/keyrings/",
    "/.config/vellumora/",
    "/com.vellumora.player/",
    "/.git/hooks/",
    "/etc/profile",
    "/etc/profile.d/",
    "/etc/bash.bashrc",
    "/etc/bashrc",
    "/etc/zsh/",
    "/etc/environment",
    "/etc/ld.so.preload",
    "/etc/crontab",
    "/etc/cron.d/",
    "/etc/cron.hourly/",
    "/etc/cron.daily/",
    "/etc/cron.weekly/",
    "/etc/cron.monthly/",
    "/var/spool/cron/",
    "/etc/systemd/",
    "/etc/xdg/autostart/",
    "/etc/rc.local",
    "/etc/init.d/",
    "/etc/gitconfig",
    "/etc/sudoers",
    "/etc/sudoers.d/",
};

// Where the markers' files lie in the home folder, for telling a hard link to one of them: a
// second name of the same file matches no marker.
constexpr std::string_view kSensitiveHomePlaces[] = {
    ".zshrc",
    ".zprofile",
    ".zshenv",
    ".zlogin",
    ".zlogout",
    ".config/zsh",
    ".bashrc",
    ".bash_profile",
    ".bash_login",
    ".bash_logout",
    ".bash_aliases",
    ".bashrc.d",
    ".profile",
    ".profile.d",
    ".config/fish",
    ".cshrc",
    ".tcshrc",
    ".login",
    ".logout",
    ".kshrc",
    ".mkshrc",
    ".xprofile",
    ".xsession",
    ".xsessionrc",
    ".xinitrc",
    ".pam_environment",
    "Library/LaunchAgents",
    "Library/LaunchDaemons",
    ".config/autostart",
    ".config/autostart-scripts",
    ".config/plasma-workspace",
    ".config/lxsession",
    ".config/openbox",
    ".config/i3",
    ".config/sway",
    ".config/hypr",
    ".config/systemd",
    ".local/share/systemd",
    ".local/share/dbus-1",
    ".local/share/applications",
    ".config/environment.d",
    ".config/mimeapps.list",
    ".local/bin",
    ".vimrc",
    ".vim",
    ".config/nvim",
    ".emacs",
    ".emacs.d",
    ".tmux.conf",
    ".config/tmux",
    ".screenrc",
    ".local/lib",
    ".ipython",
    ".gdbinit",
    ".config/gdb",
    ".ssh",
    ".aws",
    ".gnupg",
    ".config/gh",
    ".netrc",
    ".git-credentials",
    ".gitconfig",
    ".config/git",
    ".hgrc",
    ".config/hg",
    ".npmrc",
    ".pypirc",
    ".docker",
    ".kube",
    ".local/share/keyrings",
    ".config/vellumora",
    ".git/hooks",
};

// How many entries the hard-link search looks at before it gives up.
constexpr std::size_t kMaxLinkSearchEntries = 20000;

bool marker_matches(std::string_view path, std::string_view marker) {
    if (!marker.ends_with('/')) return path.ends_with(marker);
    // The folder itself, with or without its closing "/", or anything inside it.
    return path.find(marker) != std::string_view::npos ||
           path.ends_with(marker.substr(0, marker.size() - 1));
}

// Whether a piece of a shell word may name a marked path at all: every marker holds a segment
// that starts with "." or names /etc, /var, Library, share or com.vellumora.
bool may_be_sensitive(std::string_view piece) {
    if (piece.starts_with('.') || piece.find("/.") != std::string_view::npos ||
        piece.starts_with('~') || piece.starts_with('$')) {
        return true;
    }
    const auto holds = [&](std::string_view part) {
        return std::search(piece.begin(), piece.end(), part.begin(), part.end(),
                           [](char a, char b) {
                               return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
                           }) != piece.end();
    };
    return holds("etc") || holds("var") || holds("library") || holds("share") || holds("com.") ||
           std::any_of(piece.begin(), piece.end(), [](char c) { return (c & 0x80) != 0; });
}

// Lower case for matching: ASCII letters at once, anything else by the full Unicode rules.
std::string lowered(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
        return to_lower_unicode(text);
    }
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

bool sensitive(std::string_view lowered) {
    // Every marker holds one of these, so a path without them matches none.
    const auto holds = [&](std::string_view part) {
        return lowered.find(part) != std::string_view::npos;
    };
    if (!holds("/.") && !holds("/etc/") && !holds("/var/") && !holds("/library/") &&
        !holds("/share/") && !holds("/com.")) {
        return false;
    }
    return std::any_of(std::begin(kSensitiveMarkers), std::end(kSensitiveMarkers),
                       [&](std::string_view m) { return marker_matches(lowered, m); });
}

// The sensitive file in the home folder (or the program's data folder) that `path` is another
// name of. Only a regular file with more than one link can be; each place is searched without
// following links, and the search stops after kMaxLinkSearchEntries entries.
std::optional<fs::path> hard_link_target(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) {
        return std::nullopt;
    }
    const std::string home = home_dir();
    if (home.empty()) return std::nullopt;
    std::vector<fs::path> places;
    for (const auto place : kSensitiveHomePlaces) places.push_back(fs::path(home) / place);
    if (auto data = app_data_dir(); !data.empty()) places.push_back(std::move(data));
    std::size_t seen = 0;
    const auto same = [&](const fs::path& candidate) {
        struct stat other {};
        return ::lstat(candidate.c_str(), &other) == 0 && S_ISREG(other.st_mode) &&
               other.st_dev == st.st_dev && other.st_ino == st.st_ino;
    };
    for (const auto& place : places) {
        std::error_code ec;
        const auto status = fs::symlink_status(place, ec);
        if (ec) continue;
        if (fs::is_regular_file(status)) {
            if (same(place)) return place;
            continue;
        }
        if (!fs::is_directory(status)) continue;
        fs::recursive_directory_iterator it(place, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (++seen > kMaxLinkSearchEntries) return std::nullopt;
            if (it->is_regular_file(ec) && !it->is_symlink(ec) && same(it->path())) {
                return it->path();
            }
        }
    }
    return std::nullopt;
}

// The sensitive file a path opens, judged by its text, then by where its links lead, then by the
// file it is: the normalised text (`normal`, shown with its letter case as written), the
// resolved path or the file it is a hard link of. `lookup` false judges the text alone.
std::optional<std::string> sensitive_target(std::string_view normal, std::string_view written,
                                            bool lookup) {
    if (sensitive(to_lower_unicode(normal))) return std::string(normal);
    if (!lookup) return std::nullopt;
    const auto opened = resolve_tool_path(written);
    if (!opened) return std::nullopt;
    if (sensitive(to_lower_unicode(opened->string()))) return opened->string();
    if (auto linked = hard_link_target(*opened)) return linked->string();
    return std::nullopt;
}

// A path's text as the sensitive-path rules read it: split at "/", dots and empty segments
// dropped, with one "/" in front.
std::string rooted(std::string_view path) {
    std::string normal = lexically_normal(path);
    if (!normal.starts_with('/')) normal.insert(0, 1, '/');
    return normal;
}

bool one_of(std::string_view w, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), w) != names.end();
}

// The file a command writes that runs on its own or holds credentials, without naming it: git
// config setting a value for the user or the system, or in a repository named by -C (whose
// configuration runs commands at its next use), and the desktop's default applications.
std::optional<std::string> written_without_a_name(const ShellLine& line, const LineCommand& lc) {
    const auto& words = lc.command->words;
    const auto has = [&](std::initializer_list<std::string_view> names) {
        return std::any_of(words.begin() + static_cast<std::ptrdiff_t>(lc.program) + 1, words.end(),
                           [&](const std::string& w) {
                               return one_of(std::string_view(w).substr(0, w.find('=')), names);
                           });
    };
    const auto operand_count = [&](std::size_t from) {
        std::size_t n = 0;
        for (std::size_t k = from; k < words.size(); ++k) {
            if (!words[k].starts_with('-')) ++n;
        }
        return n;
    };
    if (lc.name == "git") {
        std::optional<std::string> repository;
        std::size_t k = lc.program + 1;
        for (; k < words.size() && words[k].starts_with('-'); ++k) {
            if (words[k] == "-C" && k + 1 < words.size()) repository = words[++k];
            if (words[k] == "-c") ++k;
        }
        if (k >= words.size() || words[k] != "config") return std::nullopt;
        // Reading changes nothing.
        if (has({"--get", "--get-all", "--get-regexp", "--get-urlmatch", "--get-color",
                 "--get-colorbool", "--list", "-l", "--show-origin", "--show-scope"}) ||
            (k + 1 < words.size() && one_of(words[k + 1], {"get", "list"}))) {
            return std::nullopt;
        }
        if (operand_count(k + 1) == 0 && !has({"-e", "--edit"})) return std::nullopt;
        if (has({"--system"})) return "/etc/gitconfig";
        if (has({"--global"})) {
            if (line.home.empty()) return "~/.gitconfig";
            return line.home + "/.gitconfig";
        }
        if (repository && !has({"--file", "-f", "--blob"})) {
            return rooted(expand_home(*repository, line.home) + "/.git/config");
        }
        return std::nullopt;
    }
    const auto mimeapps = [&] {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (config != nullptr && *config == '/') return std::string(config) + "/mimeapps.list";
        return (line.home.empty() ? std::string("~") : line.home) + "/.config/mimeapps.list";
    };
    const auto sub = lc.program + 1 < words.size() ? std::string_view(words[lc.program + 1])
                                                   : std::string_view();
    if ((lc.name == "xdg-mime" && sub == "default") ||
        (lc.name == "xdg-settings" && sub == "set") ||
        (lc.name == "gio" && sub == "mime" && operand_count(lc.program + 2) >= 2)) {
        return mimeapps();
    }
    if (lc.name == "xdg-desktop-menu" && sub == "install") {
        return (line.home.empty() ? std::string("~") : line.home) + "/.local/share/applications/";
    }
    return std::nullopt;
}

// Whether the command reads whole folders: an archiver or copier, or a recursive option.
bool reads_whole_folders(const LineCommand& lc) {
    if (one_of(lc.name,
               {"tar", "bsdtar", "gtar", "zip", "unzip", "7z", "7za", "7zz", "rar", "unrar", "cpio",
                "pax", "rsync", "rclone", "restic", "borg", "duplicity", "scp"})) {
        return true;
    }
    // Deleting and changing modes are judged as what they are, not as reading.
    if (one_of(lc.name, {"rm", "rmdir", "chmod", "chown", "chgrp", "setfacl", "touch"})) {
        return false;
    }
    const auto& words = lc.command->words;
    for (std::size_t k = lc.program + 1; k < words.size(); ++k) {
        const std::string_view w = words[k];
        if (w == "--") break;
        if (one_of(w, {"--recursive", "--archive", "--dereference-recursive", "--mirror"})) {
            return true;
        }
        // A short cluster ("-rn", "-avz"), not find's long single-dash words ("-print").
        if (lc.name != "find" && w.size() > 1 && w.size() <= 6 && w[0] == '-' && w[1] != '-' &&
            (w.find_first_of("rR") != std::string_view::npos ||
             (lc.name == "cp" && w.find('a') != std::string_view::npos))) {
            return true;
        }
    }
    return false;
}

// The sensitive file a shell command's path leads to on disk: where its links lead, or for a file
// of several names the sensitive one it is.
std::optional<std::string> sensitive_on_disk(const ShellLine& line, const std::string& path) {
    const auto seen = line.on_disk(path);
    if (!seen) return std::nullopt;
    if (seen->linked && sensitive(lowered(seen->resolved))) return seen->resolved;
    if (seen->hard_linked || seen->linked) {
        if (auto linked = hard_link_target(seen->linked ? seen->resolved : path)) {
            return linked->string();
        }
    }
    return std::nullopt;
}

// The first sensitive file that a shell command names, with "~", $HOME and ${HOME} expanded: in
// any word or redirection (each brace list's words too), also inside inline code. Absolute
// paths, and relative ones through a folder before any folder change, are also looked up on
// disk.
std::optional<std::string> sensitive_in_command(const ShellLine& line) {
    for (const auto& lc : line.commands) {
        const auto& c = *lc.command;
        for (const auto& [list, notes] :
             {std::pair{&c.words, &c.word_notes}, std::pair{&c.redirects, &c.redirect_notes}}) {
            for (std::size_t k = 0; k < list->size(); ++k) {
                const auto& note = (*notes)[k];
                std::vector<std::string> forms;
                if (note.unknown & kWordBrace) {
                    forms = expand_braces((*list)[k]);
                } else {
                    forms.push_back((*list)[k]);
                }
                for (const auto& form : forms) {
                    const std::string_view word = form;
                    std::size_t start = 0;
                    while (start < word.size()) {
                        const auto end = word.find_first_of(kPathDelimiters, start);
                        const auto piece =
                            word.substr(start, end == word.npos ? word.npos : end - start);
                        start = end == word.npos ? word.size() : end + 1;
                        if (piece.empty()) continue;
                        const bool absolute_piece = piece.starts_with('/');
                        const bool relative_link = !absolute_piece && !lc.after_cd &&
                                                   note.unknown == 0 &&
                                                   piece.find('/') != std::string_view::npos;
                        if (!may_be_sensitive(piece) && !absolute_piece && !relative_link) {
                            continue;
                        }
                        const std::string expanded = expand_home(piece, line.home);
                        std::string normal = rooted(expanded);
                        // A folder written with its "/" is what a copy or a redirection goes
                        // into.
                        if (expanded.ends_with('/') && normal != "/") normal += '/';
                        const bool absolute = expanded.starts_with('/');
                        if (sensitive(lowered(normal))) return normal;
                        if (note.unknown != 0) continue;
                        std::optional<std::string> hit;
                        if (absolute) {
                            hit = sensitive_on_disk(line, expanded);
                        } else if (!lc.after_cd && expanded.find('/') != std::string::npos) {
                            // A link in the working folder leads where it points.
                            hit = sensitive_on_disk(line, line.work + "/" + expanded);
                        }
                        if (hit) return hit;
                    }
                }
            }
        }
        if (lc.program < c.words.size()) {
            if (auto implied = written_without_a_name(line, lc)) {
                if (sensitive(to_lower_unicode(*implied))) return implied;
            }
            // The home folder read whole, or a folder that holds it (the root, /home), holds
            // every sensitive file in it.
            if (!line.home.empty() && reads_whole_folders(lc)) {
                for (std::size_t k = lc.program + 1; k < c.words.size(); ++k) {
                    if (c.word_notes[k].unknown != 0) continue;
                    const std::string normal = lexically_normal(expand_home(c.words[k], line.home));
                    if (normal.starts_with('/') && at_or_inside(line.home, normal)) return normal;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> string_argument(const GuardedCall& call, const char* key) {
    if (call.arguments == nullptr || !call.arguments->is_object()) return std::nullopt;
    const auto it = call.arguments->find(key);
    if (it == call.arguments->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool is_file_tool(const GuardedCall& call) {
    return call.origin == ToolOrigin::BuiltIn &&
           (call.tool == "read_file" || call.tool == "write_file");
}

class SkillWriteInspector final : public Inspector {
  public:
    std::string_view name() const override { return "skill_write"; }
    GuardVerdict inspect(const GuardedCall& call) const override {
        if (call.tool != "save_skill" && call.tool != "update_skill") return GuardVerdict::allow();
        const auto done =
            std::count_if(call.history.begin(), call.history.end(),
                          [&](const ToolLogEntry& e) { return e.ok && e.tool == call.tool; });
        if (done < kSkillWriteLimit) return GuardVerdict::allow();
        return GuardVerdict::deny(fmt::format(
            "You have already changed the skill library {} times in this turn. Stop editing and "
            "tell the user what you changed and what is still unresolved.",
            kSkillWriteLimit));
    }
};

class PermissionInspector final : public Inspector {
  public:
    std::string_view name() const override { return "permission"; }
    GuardVerdict inspect(const GuardedCall& call) const override {
        switch (call.level) {
            case PermissionLevel::NeverAllow:
                return GuardVerdict::deny(fmt::format(
                    "The user has blocked {} in this app's settings. Do not ask again this turn;"
                    "                      find another way or tell them what you need it for.",
                    call.tool));
            case PermissionLevel::AlwaysAllow:
                return GuardVerdict::allow();
            case PermissionLevel::AskBefore:
                break;
        }
        switch (call.origin) {
            case ToolOrigin::ConnectorAsk:
                return GuardVerdict::require_approval();
            case ToolOrigin::ConnectorAlwaysAllowed:
                return GuardVerdict::allow();
            case ToolOrigin::BuiltIn:
                break;
        }
        return builtin_needs_approval(call.tool) ? GuardVerdict::require_approval()
                                                 : GuardVerdict::allow();
    }
};

class SensitivePathInspector final : public Inspector {
  public:
    std::string_view name() const override { return "sensitive_path"; }
    GuardVerdict inspect(const GuardedCall& call) const override {
        std::optional<std::string> matched;
        if (is_file_tool(call)) {
            const auto path = string_argument(call, "path");
            if (!path) return GuardVerdict::allow();
            // A link, a relative path or a second hard link can lead to a file that its text
            // does not name.
            matched = sensitive_target(rooted(*path), *path, true);
        } else if (const auto command = bash_tool_command(call);
                   command && command->size() <= kMaxInspectedCommandBytes) {
            const auto line = read_shell_line(*command);
            matched = sensitive_in_command(*line);
            if (!matched && line->split.incomplete) {
                return GuardVerdict::require_approval({std::string(kTooComplex)});
            }
            if (!matched && line->touches_home && !line->unknown_word.empty()) {
                return GuardVerdict::require_approval({fmt::format(
                    "{} touches your home folder through {}, a path that is only known when "
                    "the command runs. A standing permission does not cover it.",
                    call.tool, line->unknown_word)});
            }
        }
        if (!matched) return GuardVerdict::allow();
        return GuardVerdict::require_approval({fmt::format(
            "{} touches {}, which holds credentials or runs on its own. A standing permission "
            "does not cover it.",
            call.tool, *matched)});
    }
};

class EgressInspector final : public Inspector {
  public:
    std::string_view name() const override { return "egress"; }
    GuardVerdict inspect(const GuardedCall& call) const override {
        const auto command = bash_tool_command(call);
        if (!command) return GuardVerdict::allow();
        // The threat inspector names the reason for a command too long to read.
        if (command->size() > kMaxInspectedCommandBytes) return GuardVerdict::require_approval();
        const CommandText text(*command);
        const auto found = extract_egress_targets(text);
        if (auto summary = egress_summary(found, text)) {
            return GuardVerdict::require_approval({std::move(*summary)});
        }
        if (found.undecided) return GuardVerdict::require_approval({std::string(kTooComplex)});
        return GuardVerdict::allow();
    }
};

class ThreatPatternInspector final : public Inspector {
  public:
    std::string_view name() const override { return "threat_pattern"; }
    GuardVerdict inspect(const GuardedCall& call) const override {
        const auto command = bash_tool_command(call);
        if (!command) return GuardVerdict::allow();
        if (command->size() > kMaxInspectedCommandBytes) {
            return GuardVerdict::require_approval({"command too long to inspect"});
        }
        const auto scan = scan_threats(*command);
        if (auto summary = threat_summary(scan)) {
            return GuardVerdict::require_approval({std::move(*summary)});
        }
        if (scan.undecided) return GuardVerdict::require_approval({std::string(kTooComplex)});
        return GuardVerdict::allow();
    }
};

std::string_view kind_name(GuardVerdict::Kind k) {
    switch (k) {
        case GuardVerdict::Kind::Allow:
            return "Allow";
        case GuardVerdict::Kind::RequireApproval:
            return "RequireApproval";
        case GuardVerdict::Kind::Deny:
            break;
    }
    return "Deny";
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ToolLogEntry& e) {
    j = OrderedJson::object();
    j["tool"] = e.tool;
    j["input"] = e.input;
    j["output"] = e.output;
    j["ok"] = e.ok;
}

ToolLogEntry make_tool_log_entry(std::string tool, std::string input, std::string_view output,
                                 bool ok) {
    return {std::move(tool), std::move(input), first_code_points(output, kToolLogOutputChars), ok};
}

InspectorList default_inspectors() {
    InspectorList out;
    out.push_back(std::make_unique<RepetitionInspector>());
    out.push_back(std::make_unique<SkillWriteInspector>());
    out.push_back(std::make_unique<PermissionInspector>());
    out.push_back(std::make_unique<SensitivePathInspector>());
    out.push_back(std::make_unique<EgressInspector>());
    out.push_back(std::make_unique<ThreatPatternInspector>());
    return out;
}

GuardResult check_tool_call(const InspectorList& inspectors, const GuardedCall& call) {
    // What an earlier call found on disk may have changed since.
    begin_shell_reading_round();
    GuardResult out;
    out.findings.reserve(inspectors.size());
    for (const auto& inspector : inspectors) {
        out.findings.push_back({inspector->name(), inspector->inspect(call)});
    }
    out.decision = combine_findings(out.findings);
    return out;
}

GuardVerdict combine_findings(const std::vector<Finding>& findings) {
    bool approval = false;
    std::vector<std::string> reasons;
    for (const auto& f : findings) {
        if (f.verdict.kind == GuardVerdict::Kind::Deny) return f.verdict;
        if (f.verdict.kind == GuardVerdict::Kind::RequireApproval) {
            approval = true;
            for (const auto& r : f.verdict.reasons) {
                // Two inspectors that could not read a command say so once.
                if (std::find(reasons.begin(), reasons.end(), r) == reasons.end()) {
                    reasons.push_back(r);
                }
            }
        }
    }
    if (!approval) return GuardVerdict::allow();
    return GuardVerdict::require_approval(std::move(reasons));
}

std::string describe_findings(const std::vector<Finding>& findings) {
    std::string out;
    for (const auto& f : findings) {
        if (!out.empty()) out += ", ";
        out += f.inspector;
        out += ": ";
        out += kind_name(f.verdict.kind);
        if (!f.verdict.reasons.empty()) {
            out += '(';
            for (std::size_t i = 0; i < f.verdict.reasons.size(); ++i) {
                if (i > 0) out += ", ";
                out += debug_quoted(f.verdict.reasons[i]);
            }
            out += ')';
        }
    }
    return out;
}

std::string_view risk_label(const GuardedCall& call) {
    if (auto command = bash_tool_command(call);
        command && command->size() <= kMaxInspectedCommandBytes) {
        const auto scan = scan_threats(*command);
        if (!scan.matches.empty() && scan.matches.front()->severity != 0) return "destructive";
    }
    if (call.origin == ToolOrigin::BuiltIn) return "normal";
    if (call.destructive_hint.value_or(false)) return "destructive";
    if (call.read_only_hint.value_or(false)) return "read-only";
    return "normal";
}

std::optional<std::string> bash_tool_command(const GuardedCall& call) {
    if (call.tool != "bash" || call.origin != ToolOrigin::BuiltIn) return std::nullopt;
    return string_argument(call, "command");
}

std::optional<std::string> sensitive_path_argument(const GuardedCall& call) {
    if (!is_file_tool(call)) return std::nullopt;
    const auto path = string_argument(call, "path");
    if (!path) return std::nullopt;
    // A relative path is judged as if it stood at the root.
    return to_lower_unicode(rooted(*path));
}

std::optional<fs::path> resolve_tool_path(std::string_view path) {
    std::error_code ec;
    fs::path p(path);
    if (p.empty()) return std::nullopt;
    if (p.is_relative()) {
        const fs::path cwd = fs::current_path(ec);
        if (ec) return std::nullopt;
        p = cwd / p;
    }
    return resolve_links(p);
}

}  // namespace vellumora::guard
