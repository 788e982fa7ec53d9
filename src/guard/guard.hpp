#pragma once
// The tool-call guard: before the agent core runs a tool call, the guard's inspectors each give
// a verdict on it (allow, ask the user, refuse) and the verdicts combine into one decision. The
// guard keeps no state: what it knows of the turn is the tool log the caller hands in with each
// call. The inspectors, in this order: "repetition", "skill_write", "permission",
// "sensitive_path", "egress", "threat_pattern"; every one runs on every call.
//
// What the caller does with the decision:
//   Deny             the tool does not run; "orchestrate: refused {tool} — {describe_findings}"
//                    goes to the debug log, the model gets "Error: {reason}" and the call enters
//                    the tool log with ok false;
//   RequireApproval  an interactive turn asks the user (the request's severity is risk_label,
//                    its reasons the decision's); a scheduled run refuses without asking;
//   Allow            the tool runs.
//
// Inspectors read a call's arguments only from the agent core's one strict parse of its text
// (GuardedCall::arguments), the same value the tool is given, so no spelling of the text (a key
// given twice, say) can show them one value and the tool another.
//
// The "sensitive_path" inspector judges a file tool's path, and every path a built-in shell
// command names (with "~", $HOME and ${HOME} expanded, inside inline code too, each word of a
// brace list, a relative one in the folder the command runs in): by its text against the
// markers (guard/sensitive_paths.hpp), by where its links lead, and for a file with more than
// one hard link by whether it is one of the sensitive files in the home folder; the path is
// shown with its letter case as the call wrote it, a relative one where it is (in the folder the
// command runs in, or the file tool opens it in; as written when only the running shell knows
// its folder), and below the home as "~/...". A reader of names only (ls, du, stat, find
// without actions) reads no marked folder's contents, and desktop entries ask only when written.
// Its reasons, the first that holds:
//   "{tool} touches {path}, which holds credentials or runs on its own. A standing permission
//   does not cover it."                                       a marked path, or one written
//                                                             without being named (git config
//                                                             --global, xdg-mime default)
//   "command too complex to inspect"                          nesting deeper than the splitter
//                                                             reads
//   "{tool} touches your home folder through {word}, a path   in a line that touches the home,
//   that is only known when the command runs. A standing     the first word only the running
//   permission does not cover it."                            shell can fix (shell_reading.hpp)
//   "Writes to {path}", "Deletes {path}", "Moves {path} away" a file or folder outside the shell
//                                                             tool's working folder that the
//                                                             command writes, deletes or moves
//   "Builds in {folder}, which writes there"                  a build or test tool run in a
//                                                             folder of the home
// For the file tools beside the markers: a path in the home whose part below it is hidden
// ("{tool} touches {path}, a hidden path in your home folder, where settings, credentials and
// files that run on their own are kept. A standing permission does not cover it.") and, for
// write_file, a folder on PATH ("write_file writes {path}, in {folder}, a folder on PATH whose
// programs run when a command names them. A standing permission does not cover it."), both
// outside the shell tool's working folder.
//
// Pure apart from the sensitive-path inspector's look at the file system and the home folder the
// shell analyses read; safe from any thread.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "guard/inspector.hpp"
#include "guard/paths.hpp"
#include "guard/permission.hpp"

namespace vellumora::guard {

// {"tool", "input", "output", "ok"}: an element of the agent reply's tool log.
void to_json(nlohmann::ordered_json& j, const ToolLogEntry& e);

// An entry with `output` cut to its first 300 characters.
[[nodiscard]] ToolLogEntry make_tool_log_entry(std::string tool, std::string input,
                                               std::string_view output, bool ok);

struct Finding {
    std::string_view inspector;  // the inspector's name
    GuardVerdict verdict;
};

using InspectorList = std::vector<std::unique_ptr<const Inspector>>;

// The six inspectors in the order above.
[[nodiscard]] InspectorList default_inspectors();

struct GuardResult {
    std::vector<Finding> findings;  // one per inspector, in list order
    GuardVerdict decision;
};

[[nodiscard]] GuardResult check_tool_call(const InspectorList& inspectors, const GuardedCall& call);

// The first Deny decides, with its reason; otherwise RequireApproval with the reasons of every
// finding that asked with one, in their order, each text once; otherwise Allow.
[[nodiscard]] GuardVerdict combine_findings(const std::vector<Finding>& findings);

// The findings for the refusal log: "repetition: Allow, permission: Deny(\"...\"), ...", each
// verdict named "Allow", "RequireApproval" or "Deny" with its reasons quoted.
[[nodiscard]] std::string describe_findings(const std::vector<Finding>& findings);

// "destructive" when the built-in shell command matches a threat pattern whose highest
// severity is above 0; otherwise "normal" for a built-in tool; otherwise "destructive" or
// "read-only" by the connector's hints, else "normal".
[[nodiscard]] std::string_view risk_label(const GuardedCall& call);

// The built-in shell tool's "command" argument: only for the tool "bash" of origin built-in
// whose parsed arguments hold a string "command".
[[nodiscard]] std::optional<std::string> bash_tool_command(const GuardedCall& call);

// Where a built-in file tool's call ("read_file", "write_file") opens its file, when a link on
// the way takes it elsewhere than its path says (linked_tool_target); none for any other call.
[[nodiscard]] std::optional<LinkedTarget> file_tool_target(const GuardedCall& call);

// The reading of a built-in shell call's command that every inspector of one check shares;
// none for another tool or a command longer than kMaxInspectedCommandBytes. A caller that
// needs the risk label after the check sets it as the call's `reading` first, so the command
// is read once.
[[nodiscard]] std::shared_ptr<const CommandReading> read_bash_call(const GuardedCall& call);

// A rule of the sensitive-path inspector: its reason as above ("{tool}", "{path}", "{word}" and
// "{folder}" stand for what it names), the tool its examples are given to, a command (or a file
// tool's path, "~" for the home) that asks because of it and a near miss that runs.
struct PathRule {
    std::string_view name;
    std::string_view reason;
    std::string_view tool;
    std::string_view asks;
    std::string_view runs;
};
[[nodiscard]] std::span<const PathRule> path_rules();

// A shell command longer than this is not inspected: the guard asks.
inline constexpr std::size_t kMaxInspectedCommandBytes = 64 * 1024;

}  // namespace vellumora::guard
