/*
 * Keeps each agent tool's standing permission level and prompt counters in memory and in a JSON
 * file that other processes may write too. A change is a function on the maps: it runs on memory,
 * is queued, and runs again on a fresh read of the file at the save, so neither side's work is
 * lost. Reads of the levels first compare the file's version with the last one known and load it
 * again when it differs. Locks are taken in the order save lock, file lock, maps lock.
 */
#include "agent/tool_permissions.hpp"

#include <array>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/record_reader.hpp"
#include "core/store_lock.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

// A name's position is the enum value it stands for: permission_level_name indexes with the level,
// and the parsers cast the index back. "never_allow" at index 2 is read as
// static_cast<PermissionLevel>(2), so this order must match the enum's.
constexpr std::array<std::string_view, 3> kLevelNames = {"ask_before", "always_allow",
                                                         "never_allow"};

// A store file larger than this is not read.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;

OrderedJson stats_json(const PromptStats& s) {
    OrderedJson j = OrderedJson::object();
    j["prompted"] = s.prompted;
    j["allowed"] = s.allowed;
    j["denied"] = s.denied;
    j["dismissed"] = s.dismissed;
    j["auto_allowed"] = s.auto_allowed;
    return j;
}

Result<PromptStats> read_stats(const JsonIn& in) {
    PromptStats s;
    // Binds one key to one counter by reference, so `s` must outlive the record call below. A
    // value that is not an unsigned integer fails the whole entry through TRY.
    auto counter = [](std::string_view key, std::uint64_t& out, FieldRule rule) {
        return RecordField{key, rule, [&out](const JsonIn& v) -> Result<void> {
                               out = TRY(v.u64());
                               return {};
                           }};
    };
    // An entry with only the first three keys still reads; the two defaulted counters then keep
    // the 0 of PromptStats.
    const RecordField fields[] = {
        counter("prompted", s.prompted, FieldRule::Required),
        counter("allowed", s.allowed, FieldRule::Required),
        counter("denied", s.denied, FieldRule::Required),
        counter("dismissed", s.dismissed, FieldRule::Defaulted),
        counter("auto_allowed", s.auto_allowed, FieldRule::Defaulted),
    };
    TRY(in.record("PromptStats", fields));
    return s;
}

}  // namespace

std::string_view permission_level_name(PermissionLevel level) {
    return kLevelNames[static_cast<std::size_t>(level)];
}

std::optional<PermissionLevel> parse_permission_level(std::string_view name) {
    for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
        if (kLevelNames[i] == name) return static_cast<PermissionLevel>(i);
    }
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, const ToolPermissionEntry& e) {
    j = OrderedJson::object();
    j["tool"] = e.tool;
    j["level"] = permission_level_name(e.level);
    j["stats"] = stats_json(e.stats);
    if (e.no_sandbox) {
        j["no_sandbox"] = true;
        j["no_sandbox_cause"] = *e.no_sandbox;
    }
}

Result<std::string> serialize_permissions(const PermissionMaps& maps) {
    // Ordered JSON keeps the order of insertion, so the assignments below fix the file's layout;
    // the tool names come sorted from std::map.
    OrderedJson root = OrderedJson::object();
    OrderedJson levels = OrderedJson::object();
    for (const auto& [tool, level] : maps.levels) levels[tool] = permission_level_name(level);
    OrderedJson stats = OrderedJson::object();
    for (const auto& [tool, s] : maps.stats) stats[tool] = stats_json(s);
    root["levels"] = std::move(levels);
    root["stats"] = std::move(stats);
    return dump_pretty(root);
}

Result<PermissionMaps> parse_permissions(std::string_view text) {
    // The strict parse refuses a key repeated at any depth, which the maps would otherwise keep.
    TRY(parse_strict(text));
    PermissionMaps maps;
    const RecordField fields[] = {
        {"levels", FieldRule::Defaulted,
         [&](const JsonIn& in) {
             return in.map([&](const std::string& tool, const JsonIn& v) -> Result<void> {
                 const auto level = static_cast<PermissionLevel>(TRY(v.variant(kLevelNames)));
                 // An explicit "ask_before" is accepted but not stored, since a missing entry
                 // already means that and `levels` must never hold AskBefore.
                 if (level != PermissionLevel::AskBefore) maps.levels[tool] = level;
                 return {};
             });
         }},
        {"stats", FieldRule::Defaulted,
         [&](const JsonIn& in) {
             return in.map([&](const std::string& tool, const JsonIn& v) -> Result<void> {
                 maps.stats[tool] = TRY(read_stats(v));
                 return {};
             });
         }},
    };
    TRY(read_json_text(text, [&](const JsonIn& in) { return in.record("Persisted", fields); }));
    return maps;
}

PermissionStore::PermissionStore(fs::path file, PermissionMaps initial,
                                 std::optional<FileVersion> read_from)
    : path(std::move(file)), maps(std::move(initial)), seen(read_from) {}

void PermissionStore::take_in_outside_changes() {
    const auto now = file_version(path);
    {
        // The maps lock covers only the comparison. Holding it while waiting for save_lock would
        // deadlock with a save, which holds save_lock and then wants this lock.
        std::scoped_lock guard(lock);
        if (now == seen) return;
    }
    std::scoped_lock one_at_a_time(save_lock);
    // Under the file's lock, as a save reads it: a damaged file is set aside only while no
    // writer is at work on it.
    (void)update_store(path, [&]() -> Result<void> {
        // Taken before the read: a change made after it shows as another version next time.
        const auto version = file_version(path);
        PermissionMaps current = TRY(read_permission_file(path));
        std::scoped_lock guard(lock);
        // Queued changes are replayed but stay queued, for the file still lacks them. With 5
        // prompts on file and one unsaved, memory shows 6 and the next save writes 6.
        for (const auto& change : pending) change(current);
        maps = std::move(current);
        seen = version;
        return {};
    });
}

PermissionLevel PermissionStore::tool_level(std::string_view tool) {
    take_in_outside_changes();
    std::scoped_lock guard(lock);
    const auto it = maps.levels.find(std::string(tool));
    return it == maps.levels.end() ? PermissionLevel::AskBefore : it->second;
}

Result<void> PermissionStore::apply(Change change) {
    {
        // Memory and queue change under one hold of the lock, so a reload cannot replay a queue
        // that lacks a change memory already shows. The block ends before the save because saving
        // takes this same non-recursive mutex.
        std::scoped_lock guard(lock);
        change(maps);
        pending.push_back(std::move(change));
    }
    return save_permission_store();
}

Result<void> PermissionStore::set_tool_level(const std::string& tool, PermissionLevel level) {
    // The captures are copies: after a failed save the change stays queued beyond this call, when
    // the caller's string may be gone.
    return apply([tool, level](PermissionMaps& m) {
        if (level == PermissionLevel::AskBefore) {
            m.levels.erase(tool);
        } else {
            m.levels[tool] = level;
        }
    });
}

void PermissionStore::record_prompt(const std::string& tool, PromptOutcome outcome) {
    auto saved_ok = apply([tool, outcome](PermissionMaps& m) {
        // Increments are queued, not totals, so counts from two processes add up: if the file has
        // meanwhile gone from 7 to 8, replaying this makes 9. operator[] starts an unknown tool at
        // zeros.
        PromptStats& s = m.stats[tool];
        ++s.prompted;
        switch (outcome) {
            case PromptOutcome::Allowed:
                ++s.allowed;
                break;
            case PromptOutcome::Denied:
                ++s.denied;
                break;
            case PromptOutcome::Dismissed:
                ++s.dismissed;
                break;
        }
    });
    if (!saved_ok) {
        logging::warn("agent", "tool_permissions: could not persist prompt count: " +
                                   saved_ok.error().text());
    }
}

void PermissionStore::record_auto_allow(const std::string& tool) {
    auto saved_ok = apply([tool](PermissionMaps& m) { ++m.stats[tool].auto_allowed; });
    if (!saved_ok) {
        logging::warn("agent", "tool_permissions: could not persist an auto-allow count: " +
                                   saved_ok.error().text());
    }
}

std::vector<ToolPermissionEntry> PermissionStore::permission_entries() {
    take_in_outside_changes();
    std::scoped_lock guard(lock);
    // The union of both maps: a tool with counters only is listed as AskBefore, one with a level
    // only gets zero counters.
    std::set<std::string> names;
    for (const auto& [tool, level] : maps.levels) names.insert(tool);
    for (const auto& [tool, s] : maps.stats) names.insert(tool);
    std::vector<ToolPermissionEntry> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        ToolPermissionEntry e{name, PermissionLevel::AskBefore, {}};
        if (auto it = maps.levels.find(name); it != maps.levels.end()) e.level = it->second;
        if (auto it = maps.stats.find(name); it != maps.stats.end()) e.stats = it->second;
        out.push_back(std::move(e));
    }
    return out;
}

Result<void> PermissionStore::save_permission_store() {
    std::scoped_lock one_at_a_time(save_lock);
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return fail("create dir: " + ec.message());
    }
    // Other processes change the file too: the changes made here are applied to what it holds
    // now, read under its lock, and written before the lock goes.
    return update_store(path, [&]() -> Result<void> {
        // When a damaged file cannot be set aside, this returns before anything is written, and
        // the queue stays whole.
        PermissionMaps current = TRY(read_permission_file(path));
        std::size_t applied = 0;
        {
            std::scoped_lock guard(lock);
            for (const auto& change : pending) change(current);
            // Counts the changes that went into `text`. The maps lock is free during the write, so
            // others may queue more meanwhile: with two applied and a third added, the first two
            // are erased below and the third remains. Cutting a prefix is right because apply only
            // appends and save_lock keeps other saves out.
            applied = pending.size();
        }
        const std::string text = TRY(serialize_permissions(current));
        if (auto w = write_file_atomically(path, text, Durability::Synced); !w) {
            return fail(write_error(path, w.error()));
        }
        std::scoped_lock guard(lock);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(applied));
        maps = std::move(current);
        // Changes queued during the write were in the old memory but not in `current`; without
        // this replay they would vanish from memory until a later save.
        for (const auto& change : pending) change(maps);
        // No other writer can have come between: the file's lock is still held.
        seen = file_version(path);
        return {};
    });
}

Result<PermissionMaps> read_permission_file(const fs::path& file) {
    if (!exists_no_follow(file)) return PermissionMaps{};
    auto set_aside = [&]() -> Result<PermissionMaps> {
        auto moved = set_aside_damaged_file(file, now_ms());
        // A file that can be neither used nor moved aside must not be written over.
        if (!moved) return fail(Error::wrap("keep the unreadable file", moved.error()));
        logging::warn("agent", fmt::format("kept the unreadable {} as {}", kToolPermissionsFile,
                                           moved->filename().string()));
        return PermissionMaps{};
    };
    auto text = read_regular_file(file, kMaxFileBytes);
    if (text && !is_valid_utf8(*text)) return set_aside();
    Result<PermissionMaps> maps =
        text ? parse_permissions(*text) : Result<PermissionMaps>(fail(text.error()));
    if (!maps) {
        logging::warn("agent", fmt::format("{} unreadable, starting fresh: {}",
                                           kToolPermissionsFile, maps.error().text()));
        return set_aside();
    }
    return maps;
}

std::shared_ptr<PermissionStore> load_permission_store(const fs::path& data) {
    const fs::path file = data / kToolPermissionsFile;
    // Taken before the read, so a write in between leaves a version that no longer matches, and
    // the next read of a level loads it.
    const auto version = file_version(file);
    auto maps = read_permission_file(file);
    // Without a version the store counts as out of date while the file exists, so the next read of
    // a level tries again.
    if (!maps) return std::make_shared<PermissionStore>(file);
    return std::make_shared<PermissionStore>(file, std::move(*maps), version);
}

}  // namespace vellumora::agent
