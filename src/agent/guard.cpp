#include "agent/guard.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "agent/egress.hpp"
#include "agent/repetition.hpp"
#include "agent/threat_patterns.hpp"
#include "core/json.hpp"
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
// path, any other marker only at its end. Autostart entries and user units run at the next
// log-in without being asked for, like the launch folders beside them.
constexpr std::array<std::string_view, 17> kSensitiveMarkers = {
    "/.zshrc",
    "/.zprofile",
    "/.zshenv",
    "/.bashrc",
    "/.bash_profile",
    "/.profile",
    "/library/launchagents/",
    "/library/launchdaemons/",
    "/.config/autostart/",
    "/.config/systemd/user/",
    "/.ssh/",
    "/.aws/",
    "/.gnupg/",
    "/.config/gh/",
    "/.config/vellumora/",
    "/com.vellumora.player/",
    "/.git/hooks/",
};

bool marker_matches(std::string_view path, std::string_view marker) {
    if (marker.ends_with('/')) return path.find(marker) != std::string_view::npos;
    return path.ends_with(marker);
}

bool sensitive(std::string_view lowered) {
    return std::any_of(kSensitiveMarkers.begin(), kSensitiveMarkers.end(),
                       [&](std::string_view m) { return marker_matches(lowered, m); });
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
        const auto text = sensitive_path_argument(call);
        if (!text) return GuardVerdict::allow();
        std::optional<std::string> matched;
        if (sensitive(*text)) {
            matched = *text;
        } else if (auto opened = resolve_tool_path(*string_argument(call, "path"))) {
            // A link, or a relative path, can lead to a file that its text does not name.
            if (sensitive(to_lower_unicode(opened->string()))) matched = opened->string();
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
    std::vector<std::string_view> kept;
    std::string_view rest = *path;
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    std::string joined;
    for (const auto segment : kept) {
        joined += '/';
        joined += segment;
    }
    return to_lower_unicode(joined.empty() ? std::string_view("/") : std::string_view(joined));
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
