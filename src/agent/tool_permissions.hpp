#pragma once
// The learner's standing permission for each agent tool and the counts of how its approval
// prompts ended, kept in "tool_permissions.json" in the data folder: loaded at start-up,
// written back after every change. The turn loop reads a tool's level before each call and
// counts each prompt and each automatic allow; the settings page lists and changes the levels.
//
// A level another process sets (a second program, a command-line call) counts from the next
// read: each read of a level or of the list first compares the file's version (core/files) with
// the one this store last read or wrote, and reads the file again when they differ, so a
// never_allow set elsewhere while a turn runs refuses that turn's next call. Unchanged, that
// costs one lstat.
//
// Thread safety: every member may be called from any thread. The maps' lock is held only while
// they are read or changed, never while the file is written. Other processes (a second program,
// command-line calls) change the same file, so a change is never written from memory: each save
// takes the file's lock (core/store_lock), reads the file afresh, applies the changes of this
// process not yet written (in the order they were made) and writes the result before the lock
// goes; memory then holds the file as written plus any later changes. Saves run one at a time.
// A change whose save failed stays in memory and goes with the next save. The file is replaced
// whole (core/files), so a save killed halfway leaves the previous file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/files.hpp"
#include "core/result.hpp"
#include "guard/permission.hpp"

namespace vellumora::agent {

using guard::builtin_needs_approval;
using guard::PermissionLevel;

// "ask_before", "always_allow", "never_allow".
[[nodiscard]] std::string_view permission_level_name(PermissionLevel level);
[[nodiscard]] std::optional<PermissionLevel> parse_permission_level(std::string_view name);

struct PromptStats {
    std::uint64_t prompted = 0;
    std::uint64_t allowed = 0;
    std::uint64_t denied = 0;
    std::uint64_t dismissed = 0;
    std::uint64_t auto_allowed = 0;
    bool operator==(const PromptStats&) const = default;
};

enum class PromptOutcome { Allowed, Denied, Dismissed };

// A row of tool_permissions_list: {"tool", "level", "stats"}, and on the row of bash where the
// sandbox of its commands cannot be made, so that its standing permission asks every time,
// "no_sandbox": true with "no_sandbox_cause", what failed (the step, the place it could not make
// and the system's error).
struct ToolPermissionEntry {
    std::string tool;
    PermissionLevel level = PermissionLevel::AskBefore;
    PromptStats stats;
    std::optional<std::string> no_sandbox{};  // what failed
};
void to_json(nlohmann::ordered_json& j, const ToolPermissionEntry& e);

// Both maps, keyed by the tool name as the model calls it, in byte order of the name.
struct PermissionMaps {
    std::map<std::string, PermissionLevel> levels;  // never holds AskBefore
    std::map<std::string, PromptStats> stats;
};

// The file's text: two-space indentation, "levels" then "stats", the five counters in field
// order, "{}" for an empty map, no line feed at the end.
[[nodiscard]] Result<std::string> serialize_permissions(const PermissionMaps& maps);
// The file's text read back. Both keys are optional and other keys ignored; a repeated key, a
// level other than the three names, a stats entry without "prompted", "allowed" or "denied", or
// a counter that is not a non-negative integer fails with the reader's text.
[[nodiscard]] Result<PermissionMaps> parse_permissions(std::string_view text);

inline constexpr std::string_view kToolPermissionsFile = "tool_permissions.json";

class PermissionStore {
  public:
    // A store for `file` holding `maps`, read from the file's version `read_from` (none: the
    // file is read at the first read of a level when it exists). Nothing is read or written.
    explicit PermissionStore(std::filesystem::path file, PermissionMaps maps = {},
                             std::optional<FileVersion> read_from = std::nullopt);

    [[nodiscard]] const std::filesystem::path& file() const { return path; }

    // AskBefore when nothing is stored for the tool.
    [[nodiscard]] PermissionLevel tool_level(std::string_view tool);
    // Stores the level (AskBefore removes it), then saves. The change stays in memory when the
    // save fails; the error is the save's.
    [[nodiscard]] Result<void> set_tool_level(const std::string& tool, PermissionLevel level);
    // Counts one prompt ("prompted" and the outcome's counter), then saves; a failed save is
    // logged as a warning and the count reaches the file with the next save.
    void record_prompt(const std::string& tool, PromptOutcome outcome);
    // Counts one call that ran on a standing grant ("auto_allowed" only), then saves as above.
    void record_auto_allow(const std::string& tool);
    // Every tool with a stored level or counters, in byte order of the name.
    [[nodiscard]] std::vector<ToolPermissionEntry> permission_entries();
    // Writes the file (creating its folder). Fails with "create dir: ...", "write {file}: ..." or
    // the serialiser's text; the previous file then stays.
    [[nodiscard]] Result<void> save_permission_store();

  private:
    using Change = std::function<void(PermissionMaps&)>;
    // Makes the change in memory, queues it for the file, then saves.
    [[nodiscard]] Result<void> apply(Change change);
    // Reads the file again when its version is not `seen`; a file that cannot be read now
    // leaves memory as it was, for the next read to try again.
    void take_in_outside_changes();

    std::filesystem::path path;
    mutable std::mutex lock;          // guards `maps`, `pending` and `seen`
    PermissionMaps maps;              // the file as last written or read, with `pending` applied
    std::vector<Change> pending;      // changes not yet in the file, oldest first
    std::optional<FileVersion> seen;  // the file's version as last read or written here

    std::mutex save_lock;  // one save at a time
};

// The maps in `file`: none for a missing file; a file that cannot be used is logged and kept
// aside as below, and reads as empty. Fails only when such a file cannot be moved aside.
[[nodiscard]] Result<PermissionMaps> read_permission_file(const std::filesystem::path& file);

// The store of "tool_permissions.json" in `data`; never fails. A missing file starts empty
// without a word. A file that cannot be used (not a regular file, over 1 MiB, not UTF-8, or not
// readable as the store) starts empty too: it is logged ("tool_permissions.json unreadable,
// starting fresh: {error}"; not for text that is not UTF-8) and kept beside as
// "tool_permissions.json.damaged-{ms}", so the next save cannot destroy it.
[[nodiscard]] std::shared_ptr<PermissionStore> load_permission_store(
    const std::filesystem::path& data);

}  // namespace vellumora::agent
