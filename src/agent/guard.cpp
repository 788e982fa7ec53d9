#include "agent/guard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "agent/egress.hpp"
#include "agent/repetition.hpp"
#include "agent/shell_words.hpp"
#include "agent/threat_patterns.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kToolLogOutputChars = 300;
constexpr int kSkillWriteLimit = 3;
// Why a command is not inspected when a pattern could not be decided within its budget.
constexpr std::string_view kTooComplex = "command too complex to inspect";

// Files that hold credentials or run on their own. A marker ending in "/" matches anywhere in a
// path, any other marker only at its end. Beside the shell's start-up files and the launch
// folders: the files that hand tools their passwords and keys, the desktop's keyring, and what a
// log-in, a session or an opened file runs without being asked for.
constexpr std::string_view kSensitiveMarkers[] = {
    "/.zshrc",
    "/.zprofile",
    "/.zshenv",
    "/.bashrc",
    "/.bash_profile",
    "/.bash_login",
    "/.profile",
    "/.xprofile",
    "/.xsessionrc",
    "/.xinitrc",
    "/.pam_environment",
    "/library/launchagents/",
    "/library/launchdaemons/",
    "/.config/autostart/",
    "/.config/systemd/",
    "/.config/environment.d/",
    "/.config/mimeapps.list",
    "/.local/bin/",
    "/.ssh/",
    "/.aws/",
    "/.gnupg/",
    "/.config/gh/",
    "/.netrc",
    "/.git-credentials",
    "/.gitconfig",
    "/.npmrc",
    "/.pypirc",
    "/.docker/",
    "/.kube/",
    "/.local/share/keyrings/",
    "/.config/vellumora/",
    "/com.vellumora.player/",
    "/.git/hooks/",
};

// Where the markers' files lie in the home folder, for telling a hard link to one of them: a
// second name of the same file matches no marker.
constexpr std::string_view kSensitiveHomePlaces[] = {
    ".zshrc",
    ".zprofile",
    ".zshenv",
    ".bashrc",
    ".bash_profile",
    ".bash_login",
    ".profile",
    ".xprofile",
    ".xsessionrc",
    ".xinitrc",
    ".pam_environment",
    "Library/LaunchAgents",
    "Library/LaunchDaemons",
    ".config/autostart",
    ".config/systemd",
    ".config/environment.d",
    ".config/mimeapps.list",
    ".local/bin",
    ".ssh",
    ".aws",
    ".gnupg",
    ".config/gh",
    ".netrc",
    ".git-credentials",
    ".gitconfig",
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
// How many paths of one shell command are looked up on disk.
constexpr std::size_t kMaxCommandPathLookups = 64;

bool marker_matches(std::string_view path, std::string_view marker) {
    if (marker.ends_with('/')) return path.find(marker) != std::string_view::npos;
    return path.ends_with(marker);
}

bool sensitive(std::string_view lowered) {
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
// file it is: the normalised, lower-cased text, the resolved path or the file it is a hard link
// of. `lookup` false judges the text alone.
std::optional<std::string> sensitive_target(std::string_view lowered, std::string_view written,
                                            bool lookup) {
    if (sensitive(lowered)) return std::string(lowered);
    if (!lookup) return std::nullopt;
    const auto opened = resolve_tool_path(written);
    if (!opened) return std::nullopt;
    if (sensitive(to_lower_unicode(opened->string()))) return opened->string();
    if (auto linked = hard_link_target(*opened)) return linked->string();
    return std::nullopt;
}

// The characters that end a path inside a shell word: an option's "=", a curl "@file", the
// quotes and brackets of inline code, a host's ":".
constexpr std::string_view kPathDelimiters = " \t\n'\"`=,:;@()[]{}<>|&";

// The first sensitive file that a shell command names, with "~", $HOME and ${HOME} expanded: in
// any word or redirection, also inside inline code. Absolute paths are also looked up on disk.
std::optional<std::string> sensitive_in_command(std::string_view command) {
    const std::string home = home_dir();
    std::size_t lookups = 0;
    for (const auto& c : shell_commands(command, home)) {
        for (const auto* list : {&c.words, &c.redirects}) {
            for (const std::string_view word : *list) {
                std::size_t start = 0;
                while (start < word.size()) {
                    const auto end = word.find_first_of(kPathDelimiters, start);
                    const auto piece =
                        word.substr(start, end == word.npos ? word.npos : end - start);
                    start = end == word.npos ? word.size() : end + 1;
                    if (piece.empty()) continue;
                    const std::string expanded = expand_home(piece, home);
                    std::string normal = lexically_normal(expanded);
                    if (!normal.starts_with('/')) normal.insert(0, "/");
                    // A folder written with its "/" is what a copy or a redirection goes into.
                    if (expanded.ends_with('/') && normal != "/") normal += '/';
                    const bool absolute = expanded.starts_with('/');
                    const bool lookup = absolute && lookups < kMaxCommandPathLookups;
                    if (lookup) ++lookups;
                    if (auto hit = sensitive_target(to_lower_unicode(normal), expanded, lookup)) {
                        return hit;
                    }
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
        if (const auto text = sensitive_path_argument(call)) {
            // A link, a relative path or a second hard link can lead to a file that its text
            // does not name.
            matched = sensitive_target(*text, *string_argument(call, "path"), true);
        } else if (const auto command = bash_tool_command(call);
                   command && command->size() <= kMaxInspectedCommandBytes) {
            matched = sensitive_in_command(*command);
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
    std::string normal = lexically_normal(*path);
    if (!normal.starts_with('/')) normal.insert(0, 1, '/');
    return to_lower_unicode(normal);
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
    // A dangling link is followed to where writing through it would create the file.
    for (int hops = 0; hops < 40; ++hops) {
        if (auto whole = fs::canonical(p, ec); !ec) return whole;
        const auto st = fs::symlink_status(p, ec);
        if (ec || !fs::is_symlink(st)) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return std::nullopt;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    // Not there yet: the existing folders resolved, the rest taken as written.
    auto resolved = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    return resolved;
}

}  // namespace vellumora::agent
