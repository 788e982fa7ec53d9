#include "guard/guard.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "guard/contained_view.hpp"
#include "guard/egress.hpp"
#include "guard/paths.hpp"
#include "guard/repetition.hpp"
#include "guard/sensitive_paths.hpp"
#include "guard/shell_reading.hpp"
#include "guard/threat_patterns.hpp"

namespace vellumora::guard {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kToolLogOutputChars = 300;
constexpr int kSkillWriteLimit = 3;
// Why a command is not inspected when a pattern could not be decided within its budget.
constexpr std::string_view kUndecided = "command too complex to inspect";

// The path rules, each with its reason ({tool}, {path}, {word}, {folder} and {why} filled in), the
// tool a command or path is given to, a command or path that asks because of it and a near miss
// that runs.
enum Rule : std::size_t {
    kSensitive,
    kTooComplex,
    kUnknownWord,
    kWrites,
    kDeletes,
    kMoves,
    kBuilds,
    kHidden,
    kOnPath,
    kContainedHidden,
};

constexpr std::string_view kDeepLine =
    "echo $(echo $(echo $(echo $(echo $(echo $(echo $(echo $(echo $(echo id)))))))))";

constexpr PathRule kPathRules[] = {
    {"sensitive",
     "{tool} touches {path}, which holds credentials or runs on its own. A standing permission "
     "does not cover it.",
     "bash", "cat ~/.ssh/id_rsa", "cat ~/.ssh.bak/id_rsa"},
    {"too_complex", "command too complex to inspect", "bash", kDeepLine, "echo $(echo $(echo id))"},
    {"unknown_word",
     "{tool} touches your home folder through {word}, a path that is only known when the command "
     "runs. A standing permission does not cover it.",
     "bash", "cat ~/.s*/id_rsa", "cat ~/Videos/*.srt"},
    {"writes", "Writes to {path}", "bash", "touch ~/Documents/log.txt", "touch ./log.txt"},
    {"deletes", "Deletes {path}", "bash", "rm -f /tmp/old.srt", "rm -f ./old.srt"},
    {"moves", "Moves {path} away", "bash", "zip -m ./d.zip /tmp/x.txt", "zip ./d.zip /tmp/x.txt"},
    {"builds", "Builds in {folder}, which writes there", "bash", "make -C ~/proj",
     "make -C ./build"},
    {"hidden",
     "{tool} touches {path}, a hidden path in your home folder, where settings, credentials and "
     "files that run on their own are kept. A standing permission does not cover it.",
     "write_file", "~/.local/share/recently-used.xbel", "~/Documents/notes.txt"},
    {"on_path",
     "write_file writes {path}, in {folder}, a folder on PATH whose programs run when a command "
     "names them. A standing permission does not cover it.",
     "write_file", "~/bin/ls", "~/Documents/ls"},
    {"contained_hidden",
     "{tool} reads {path}, {why} that commands nobody approved do not see. A standing permission "
     "does not cover it.",
     "read_file", "~/.config/some-app/state.json", "~/Documents/notes.txt"},
};

std::string rule_text(Rule rule, std::string_view tool, std::string_view path,
                      std::string_view folder = {}, std::string_view why = {}) {
    return fmt::format(fmt::runtime(kPathRules[rule].reason), fmt::arg("tool", tool),
                       fmt::arg("path", path), fmt::arg("word", path), fmt::arg("folder", folder),
                       fmt::arg("why", why));
}

std::string_view hidden_why(ContainedHides why) {
    switch (why) {
        case ContainedHides::ApplicationData:
            return "application data";
        case ContainedHides::KeyFile:
            return "a key or password file";
        case ContainedHides::OwnerOnly:
            break;
    }
    return "a file only its owner may read";
}

// Why a read of `written` by a file tool, where no sandbox stands, asks for what a contained
// command would find empty: judged by the path as written and by where its links lead.
std::optional<std::string> contained_read_cause(const GuardedCall& call, std::string_view written) {
    const auto opened = resolve_tool_path(written);
    const std::string home = guard_home();
    const bool root = ::geteuid() == 0;
    const fs::path given = rooted(written);
    // A file not there yet, in no folder that is, is judged by its text alone.
    const fs::path resolved(opened ? lexically_normal(opened->string()) : std::string());
    if (!resolved.empty() && at_or_inside(resolved.string(), shell_working_folder())) {
        return std::nullopt;
    }
    const std::pair<bool, const fs::path*> views[] = {{false, &given}, {true, &resolved}};
    for (const auto& [resolve, path] : views) {
        if (path->empty() || (!written.starts_with('/') && !resolve)) continue;
        const HomeLayout layout = home_layout(resolve);
        if (const auto why = contained_hides(layout, *path, root)) {
            return rule_text(kContainedHidden, call.tool, shown_path(path->string(), home), {},
                             hidden_why(*why));
        }
    }
    return std::nullopt;
}

// The desktop's default applications, where xdg-mime and its kin write them.
std::string mimeapps(const ShellLine& line) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/') return std::string(config) + "/mimeapps.list";
    return (line.home.empty() ? std::string("~") : line.home) + "/.config/mimeapps.list";
}

// The configuration file git config writes: none when it only reads (a key without a value,
// --get, --list, ...), else the file of its scope; the repository's own in the folder the
// command runs in, when a folder change or -C named it.
std::optional<std::string> git_config_written(const ShellLine& line, const LineCommand& lc) {
    const auto& r = lc.options;
    const auto& ops = r.operands;
    const bool reads =
        r.has(
            " --get --get-all --get-regexp --get-urlmatch --get-color --get-colorbool --list -l "
            "--show-origin --show-scope ") ||
        (!ops.empty() && one_of(lc.command->words[ops.front()], " get list "));
    const bool edits = r.has(
        " -e --edit --unset --unset-all --add --replace-all "
        "--rename-section --remove-section ");
    if (reads || (ops.size() < 2 && !edits)) return std::nullopt;
    if (r.has(" --system ")) return "/etc/gitconfig";
    if (r.has(" --global ")) {
        return (line.home.empty() ? std::string("~") : line.home) + "/.gitconfig";
    }
    if (r.has(" --file -f --blob ") || !lc.after_cd || !lc.folder) return std::nullopt;
    return rooted(*lc.folder + "/.git/config");
}

// The file a command writes that runs on its own or holds credentials without naming it.
std::optional<std::string> written_without_a_name(const ShellLine& line, const LineCommand& lc) {
    switch (lc.options.row->implied) {
        case Implied::None:
            return std::nullopt;
        case Implied::GitConfig:
            return git_config_written(line, lc);
        case Implied::MimeApps:
            // gio mime only sets a default with a type and an application.
            if (lc.options.base->roles & kSubcommands && lc.name == "gio" &&
                lc.options.operands.size() < 2) {
                return std::nullopt;
            }
            return mimeapps(line);
        case Implied::Applications:
            return (line.home.empty() ? std::string("~") : line.home) +
                   "/.local/share/applications/";
    }
    return std::nullopt;
}

// The home folder read whole, or a folder that holds it (the root, /home), holds every
// sensitive file in it: an archiver, a copier of trees, a recursive reader given it.
std::optional<std::string> home_read_whole(const ShellLine& line, const LineCommand& lc) {
    const auto& r = lc.options;
    if (line.home.empty()) return std::nullopt;
    const bool whole =
        (r.roles & kReadsWhole) ||
        ((r.roles & kRecursive) && r.has(" -r -R --recursive --dereference-recursive --mirror "));
    if (!whole) return std::nullopt;
    for (const auto k : r.operands) {
        if (lc.command->word_notes[k].unknown != 0) continue;
        const std::string expanded = expand_home(lc.command->words[k], line.home);
        std::string normal = lexically_normal(expanded);
        if (!normal.starts_with('/')) {
            const auto& folder = folder_of_word(lc, k);
            if (!lc.after_cd || !folder) continue;
            normal = in_folder(*folder, expanded);
        }
        if (at_or_inside(line.home, normal)) return normal;
    }
    return std::nullopt;
}

// The sensitive file a shell command's path leads to on disk: where its links lead, or for a file
// of several names the sensitive one it is.
std::optional<std::string> sensitive_on_disk(const ShellLine& line, const std::string& path,
                                             bool writing) {
    const auto seen = line.on_disk(path);
    if (!seen) return std::nullopt;
    if (seen->linked && sensitive(to_lower_unicode(seen->resolved), writing)) {
        return seen->resolved;
    }
    if (seen->hard_linked || seen->linked) {
        if (auto linked = hard_link_target(seen->linked ? seen->resolved : path)) {
            return linked->string();
        }
    }
    return std::nullopt;
}

// The folders of a line as the markers read them, each once, so that a word taken in a deep
// folder costs what the word does: a marker that reaches into the word starts within the
// longest marker's length before it, and one inside the folder is looked for once. A folder
// below the one read before it (the next change of a line that goes deeper) is read from there:
// only its new part is lowered and looked at, so a line of changes costs what its words do.
// Keyed by the folder's place in the line's commands.
class LoweredFolders {
  public:
    // Whether `folder/relative` (a relative path of plain names) is a marked path.
    bool marked(const std::string& folder, std::string_view relative, bool writing) {
        const auto& f = of(folder);
        // Only a marker of a folder can stand inside it; one that ends the path cannot.
        if (writing ? f.marked_writing : f.marked_reading) return true;
        std::string tail = f.lowered.substr(f.window);
        if (folder != "/") tail += '/';
        tail += to_lower_unicode(relative);
        return sensitive(tail, writing);
    }

  private:
    struct Folder {
        std::string text;
        std::string lowered;
        std::size_t window = 0;  // where a marker reaching below the folder can begin
        bool marked_reading = false;
        bool marked_writing = false;
    };

    const Folder& of(const std::string& folder) {
        auto [it, added] = folders.try_emplace(&folder);
        if (!added) return it->second;
        Folder& f = it->second;
        f.text = folder;
        const bool below = last != nullptr && folder.starts_with(last->text) &&
                           (folder.size() == last->text.size() ||
                            (folder[last->text.size()] == '/' && last->text != "/"));
        if (below) {
            f.lowered = last->lowered;
            f.lowered += to_lower_unicode(std::string_view(folder).substr(last->text.size()));
            // A marker inside the folder stands inside the one above it, or reaches below it
            // from within that one's window.
            const std::string inside = f.lowered.substr(last->window) + "/\x01";
            f.marked_reading = last->marked_reading || sensitive(inside, false);
            f.marked_writing = last->marked_writing || sensitive(inside, true);
        } else {
            f.lowered = to_lower_unicode(folder);
            const std::string inside = f.lowered + "/\x01";
            f.marked_reading = sensitive(inside, false);
            f.marked_writing = sensitive(inside, true);
        }
        f.window = judged_from(f.lowered);
        last = &f;
        return f;
    }

    std::unordered_map<const std::string*, Folder> folders;
    const Folder* last = nullptr;  // the folder read last
};

// A relative path that the markers judged as if it stood at the root, as a reason names it:
// where it is in the working folder when the command runs there; as written when only the
// running shell knows its folder, or its "~" when the home is unknown.
std::string named_relative(const ShellLine& line, const LineCommand& lc,
                           const std::string& expanded) {
    std::string out = lc.after_cd || expanded.starts_with('~') ? lexically_normal(expanded)
                                                               : in_folder(line.work, expanded);
    if (expanded.ends_with('/') && !out.ends_with('/')) out += '/';
    return out;
}

// The sensitive file a piece of a word names, its "~" expanded: by its text (a relative piece
// taken in `folder` when a folder change named it, else as if it stood at the root), then on
// disk.
std::optional<std::string> sensitive_piece(const ShellLine& line, const LineCommand& lc,
                                           const std::optional<std::string>& folder,
                                           std::string_view piece, const WordNote& note,
                                           bool writing, LoweredFolders& lowered) {
    const bool absolute_piece = piece.starts_with('/');
    const bool moved = lc.after_cd && folder.has_value();
    const bool relative_link = !absolute_piece && !lc.after_cd && note.unknown == 0 &&
                               piece.find('/') != std::string_view::npos;
    if (!may_be_sensitive(piece) && !absolute_piece && !relative_link && !moved) {
        return std::nullopt;
    }
    const std::string expanded = expand_home(piece, line.home);
    const bool absolute = expanded.starts_with('/');
    const bool in_moved = !absolute && moved;
    std::string normal = in_moved ? in_folder(*folder, expanded) : rooted(expanded);
    // A folder written with its "/" is what a copy or a redirection goes into.
    if (expanded.ends_with('/') && normal != "/") normal += '/';
    const bool marked = in_moved && plain_relative(expanded)
                            ? lowered.marked(*folder, expanded, writing)
                            : sensitive(to_lower_unicode(normal), writing);
    if (marked) return absolute || in_moved ? normal : named_relative(line, lc, expanded);
    if (note.unknown != 0) return std::nullopt;
    if (absolute) return sensitive_on_disk(line, expanded, writing);
    if (moved) return sensitive_on_disk(line, normal, writing);
    if (!lc.after_cd && expanded.find('/') != std::string::npos) {
        // A link in the working folder leads where it points.
        return sensitive_on_disk(line, line.work + "/" + expanded, writing);
    }
    return std::nullopt;
}

// The first sensitive file a word (each word of a brace list) names, by the way its command
// uses it, a relative one taken in `folder`.
std::optional<std::string> sensitive_word(const ShellLine& line, const LineCommand& lc,
                                          const std::optional<std::string>& folder,
                                          const std::string& word, const WordNote& note,
                                          Access access, LoweredFolders& lowered) {
    if (access == Access::None || access == Access::Names) return std::nullopt;
    const bool writing = access == Access::Writes;
    std::vector<std::string> forms;
    if (note.unknown & kWordBrace) {
        forms = expand_braces(word);
    } else {
        forms.push_back(word);
    }
    for (const auto& form : forms) {
        std::optional<std::string> hit;
        std::string_view rest = form;
        while (!rest.empty() && !hit) {
            const auto end = rest.find_first_of(kPathDelimiters);
            const auto piece = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!piece.empty()) {
                hit = sensitive_piece(line, lc, folder, piece, note, writing, lowered);
            }
        }
        if (hit) return hit;
    }
    return std::nullopt;
}

// The first sensitive file that a shell command names, with "~", $HOME and ${HOME} expanded: in
// any word or redirection it reads or writes (each brace list's words too), also inside inline
// code; a file it writes without naming it; the home read whole.
std::optional<std::string> sensitive_in_command(const ShellLine& line) {
    LoweredFolders lowered;
    for (const auto& lc : line.commands) {
        const auto& c = *lc.command;
        for (std::size_t k = 0; k < c.words.size(); ++k) {
            if (auto hit = sensitive_word(line, lc, folder_of_word(lc, k), c.words[k],
                                          c.word_notes[k], lc.word_access[k], lowered)) {
                return hit;
            }
        }
        for (std::size_t k = 0; k < c.redirects.size(); ++k) {
            const char kind = c.redirect_notes[k].redirect;
            const Access access = kind == '>' || kind == 'a' ? Access::Writes : Access::Reads;
            if (auto hit = sensitive_word(line, lc, lc.folder, c.redirects[k], c.redirect_notes[k],
                                          access, lowered)) {
                return hit;
            }
        }
        if (lc.program >= c.words.size()) continue;
        if (auto implied = written_without_a_name(line, lc)) {
            if (sensitive(to_lower_unicode(*implied))) return implied;
        }
        if (auto whole = home_read_whole(line, lc)) return whole;
    }
    return std::nullopt;
}

// Where a program writes to its standard streams, the terminal or a connection (which egress
// names): no file.
bool is_stream(std::string_view path) {
    return one_of(path, " /dev/null /dev/zero /dev/stdout /dev/stderr /dev/stdin /dev/tty ") ||
           path.starts_with("/dev/fd/") || path.starts_with("/proc/self/fd/") ||
           path.starts_with("/dev/tcp/") || path.starts_with("/dev/udp/");
}

// What a line changes outside the shell tool's working folder, as a reason: "Writes to
// ~/Documents/log.txt", "Deletes ~/x", "Moves ~/x away"; and a build in the home.
std::optional<std::string> changes_outside(const ShellLine& line) {
    for (const auto& lc : line.commands) {
        for (const auto& changed : lc.changed) {
            if (at_or_inside(changed.path, line.work) || is_stream(changed.path)) continue;
            const std::string shown = shown_path(changed.path, line.home);
            switch (changed.deed) {
                case Deed::Writes:
                    return rule_text(kWrites, {}, shown);
                case Deed::Deletes:
                    return rule_text(kDeletes, {}, shown);
                case Deed::Moves:
                    return rule_text(kMoves, {}, shown);
            }
        }
    }
    for (const auto& lc : line.commands) {
        if (lc.builds_in && line.in_home(*lc.builds_in)) {
            return rule_text(kBuilds, {}, {}, shown_path(*lc.builds_in, line.home));
        }
    }
    return std::nullopt;
}

// What a file tool asks for beside the places of the policy: a write, for a path in the home
// whose part below the home is hidden, where settings and what runs on its own are kept, or a
// folder on PATH; a read, where a contained command would find the file empty.
std::optional<std::string> file_tool_cause(const GuardedCall& call, std::string_view written) {
    if (call.tool == "read_file") return contained_read_cause(call, written);
    if (call.tool != "write_file") return std::nullopt;
    const auto opened = resolve_tool_path(written);
    if (!opened) return std::nullopt;
    const std::string path = lexically_normal(opened->string());
    const std::string home = guard_home();
    if (at_or_inside(path, shell_working_folder())) return std::nullopt;
    if (!home.empty() && path != home && at_or_inside(path, home) &&
        path.find("/.", home.size()) != std::string::npos) {
        return rule_text(kHidden, call.tool, shown_path(path, home));
    }
    const std::string folder = lexically_normal(opened->parent_path().string());
    const char* search = std::getenv("PATH");
    std::string_view entries = search == nullptr ? "" : search;
    while (!entries.empty()) {
        const auto colon = entries.find(':');
        const auto entry = entries.substr(0, colon);
        entries = colon == std::string_view::npos ? std::string_view() : entries.substr(colon + 1);
        if (entry.starts_with('/') && lexically_normal(entry) == folder) {
            return rule_text(kOnPath, call.tool, shown_path(path, home), shown_path(folder, home));
        }
    }
    return std::nullopt;
}

// A file tool's path by its text, taken in the folder the tool opens a relative one in.
std::string opened_text(std::string_view path) {
    if (path.starts_with('/')) return lexically_normal(path);
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return rooted(path);
    return lexically_normal(cwd.string() + "/" + std::string(path));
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

// The reading of a built-in shell call's command: the caller's, or one made now.
std::shared_ptr<const CommandReading> reading_of(const GuardedCall& call) {
    return call.reading ? call.reading : read_bash_call(call);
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

GuardVerdict touches(const GuardedCall& call, std::string_view path) {
    return GuardVerdict::require_approval({rule_text(kSensitive, call.tool, path)});
}

// A file tool's path, and every path a shell command names, writes or builds in.
class SensitivePathInspector final : public Inspector {
  public:
    std::string_view name() const override { return "sensitive_path"; }
    GuardVerdict inspect(const GuardedCall& call) const override {
        if (is_file_tool(call)) return inspect_file_tool(call);
        const auto reading = reading_of(call);
        if (!reading) return GuardVerdict::allow();
        const ShellLine& line = reading->line;
        if (auto matched = sensitive_in_command(line)) {
            return touches(call, shown_path(*matched, line.home));
        }
        if (line.split.incomplete) {
            return GuardVerdict::require_approval({std::string(kPathRules[kTooComplex].reason)});
        }
        if (line.touches_home && !line.unknown_word.empty()) {
            return GuardVerdict::require_approval(
                {rule_text(kUnknownWord, call.tool, line.unknown_word)});
        }
        if (auto changed = changes_outside(line)) {
            return GuardVerdict::require_approval({std::move(*changed)});
        }
        return GuardVerdict::allow();
    }

  private:
    static GuardVerdict inspect_file_tool(const GuardedCall& call) {
        const auto path = string_argument(call, "path");
        if (!path) return GuardVerdict::allow();
        // A link, a relative path or a second hard link can lead to a file that its text does
        // not name.
        const bool writing = call.tool == "write_file";
        if (auto matched = sensitive_target(opened_text(*path), *path, writing)) {
            return touches(call, shown_path(*matched, guard_home()));
        }
        if (auto cause = file_tool_cause(call, *path)) {
            return GuardVerdict::require_approval({std::move(*cause)});
        }
        return GuardVerdict::allow();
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
        const auto reading = reading_of(call);
        const auto found = extract_egress_targets(*reading);
        if (auto summary = egress_summary(found, *reading)) {
            return GuardVerdict::require_approval({std::move(*summary)});
        }
        if (found.undecided) return GuardVerdict::require_approval({std::string(kUndecided)});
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
        const auto scan = scan_threats(*reading_of(call));
        if (auto summary = threat_summary(scan)) {
            return GuardVerdict::require_approval({std::move(*summary)});
        }
        if (scan.undecided) return GuardVerdict::require_approval({std::string(kUndecided)});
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

std::span<const PathRule> path_rules() { return kPathRules; }

std::optional<LinkedTarget> file_tool_target(const GuardedCall& call) {
    if (!is_file_tool(call)) return std::nullopt;
    const auto path = string_argument(call, "path");
    if (!path) return std::nullopt;
    return linked_tool_target(*path);
}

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

std::shared_ptr<const CommandReading> read_bash_call(const GuardedCall& call) {
    const auto command = bash_tool_command(call);
    if (!command || command->size() > kMaxInspectedCommandBytes) return nullptr;
    return read_command(*command);
}

GuardResult check_tool_call(const InspectorList& inspectors, const GuardedCall& call) {
    // Every inspector reads the same reading of a shell command, made once for this check.
    std::optional<GuardedCall> read;
    if (!call.reading) {
        if (auto reading = read_bash_call(call)) {
            read = call;
            read->reading = std::move(reading);
        }
    }
    const GuardedCall& seen = read ? *read : call;
    GuardResult out;
    out.findings.reserve(inspectors.size());
    for (const auto& inspector : inspectors) {
        out.findings.push_back({inspector->name(), inspector->inspect(seen)});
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
    if (const auto reading = reading_of(call)) {
        const auto scan = scan_threats(*reading);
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

}  // namespace vellumora::guard
