#include "plugins/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/kill_points.hpp"
#include "core/logging.hpp"
#include "core/store_lock.hpp"
#include "core/text.hpp"
#include "mcp/catalogue.hpp"
#include "plugins/archive.hpp"
#include "plugins/plugins_state.hpp"
#include "plugins/registry.hpp"
#include "skills/skills.hpp"

namespace vellumora::plugins {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog = "plugins";
constexpr std::string_view kJournalPrefix = ".change-";
constexpr std::string_view kJournalSuffix = ".json";
constexpr std::string_view kStagingPrefix = ".staging-";
constexpr std::string_view kOldPrefix = ".old-";
constexpr std::uintmax_t kMaxJournalBytes = 16u << 20;

std::string not_installed(std::string_view id) {
    return fmt::format("\"{}\" is not installed.", id);
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

void remove_folder(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

InstalledPlugin make_record(const PluginsState& state, const PluginManifest& m,
                            std::string source_url, std::string sha256) {
    return InstalledPlugin{m.id,
                           m.name,
                           m.version,
                           std::move(source_url),
                           std::move(sha256),
                           mcp::rfc3339_utc(state.clock())};
}

bool owned_by(const mcp::ConnectorConfig& c, std::string_view id) {
    return c.owner && *c.owner == id;
}

// The locks of a plug-in change, in the order every taker keeps: the in-process lock, the
// connectors' files, the registry (the skills' "state.json" is taken after these, by the skills'
// own writer).
struct ChangeLocks {
    std::unique_lock<std::mutex> in_process;
    StoreLock connectors;
    StoreLock registry;
};

Result<ChangeLocks> lock_for_change(PluginsState& state) {
    std::unique_lock in_process(state.registry_lock);
    auto connectors = TRY(mcp::lock_connector_files(state.connectors));
    auto registry = TRY(StoreLock::acquire(state.plugins / kRegistryFile));
    return ChangeLocks{std::move(in_process), std::move(connectors), std::move(registry)};
}

// --- The journal of a change ----------------------------------------------------------------
// A change of a plug-in's version is made in a staging folder beside the installed one, then
// the two folders trade places in one rename: that rename is the change's one commit point.
// Before it nothing installed has been touched; after it the connector files and the registry
// are brought in line with the new folder. The journal, written before the rename, holds
// everything that bringing in line needs, so that the next start (or the next change) can finish
// a change a kill interrupted after the commit, or throw away one interrupted before it. Which of
// the two happened is told by the folder's identity: the installed name holds the staged folder
// (same device and inode) only once the commit is made.

struct Journal {
    // An uninstall's journal: its commit moves the installed folder to `old`, and finishing
    // removes the plug-in's connectors, record and skill states.
    bool removal = false;
    std::string id;
    std::string staging;  // folder names in the plug-ins folder
    std::string old;      // where the old folder goes when folders cannot trade places
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    InstalledPlugin record;
    std::vector<mcp::ConnectorConfig> servers;  // the plug-in's connectors afterwards
    std::map<std::string, mcp::ServerState> states;
};

}  // namespace

bool is_journal_file_name(std::string_view name) {
    return name.size() > kJournalPrefix.size() + kJournalSuffix.size() &&
           name.starts_with(kJournalPrefix) && name.ends_with(kJournalSuffix);
}

namespace {

fs::path journal_path(const PluginsState& state, std::string_view id) {
    return state.plugins / fmt::format("{}{}{}", kJournalPrefix, std::string(id), kJournalSuffix);
}

Result<void> write_journal(const PluginsState& state, const Journal& j) {
    Json out = Json::object();
    out["removal"] = j.removal;
    out["id"] = j.id;
    out["staging"] = j.staging;
    out["old"] = j.old;
    out["device"] = j.device;
    out["inode"] = j.inode;
    out["registry"] = TRY(render_registry(j.removal ? std::vector<InstalledPlugin>{}
                                                    : std::vector<InstalledPlugin>{j.record}));
    out["servers"] = TRY(mcp::render_servers(j.servers));
    out["states"] = TRY(mcp::render_server_states(j.states));
    const std::string text = TRY(dump_pretty(out));
    if (auto w = write_file_atomically(journal_path(state, j.id), text, Durability::Synced); !w) {
        return fail(Error::wrap("write the change's journal", w.error()));
    }
    return {};
}

Result<Journal> read_journal(const fs::path& file) {
    const std::string text = TRY(read_regular_file(file, kMaxJournalBytes));
    const Json in = TRY(parse_strict(text));
    auto text_of = [&](const char* key) -> Result<std::string> {
        const auto it = in.find(key);
        if (it == in.end() || !it->is_string()) return fail(fmt::format("no text `{}`", key));
        return it->get<std::string>();
    };
    auto number_of = [&](const char* key) -> Result<std::uint64_t> {
        const auto it = in.find(key);
        if (it == in.end() || !it->is_number_unsigned()) {
            return fail(fmt::format("no number `{}`", key));
        }
        return it->get<std::uint64_t>();
    };
    if (!in.is_object()) return fail("not an object");
    Journal j;
    if (const auto it = in.find("removal"); it != in.end() && it->is_boolean()) {
        j.removal = it->get<bool>();
    }
    j.id = TRY(text_of("id"));
    j.staging = TRY(text_of("staging"));
    j.old = TRY(text_of("old"));
    j.device = TRY(number_of("device"));
    j.inode = TRY(number_of("inode"));
    auto records = TRY(read_registry(TRY(text_of("registry"))));
    if (records.size() != (j.removal ? 0u : 1u)) return fail("not the records of its change");
    if (!j.removal) j.record = std::move(records[0]);
    j.servers = TRY(mcp::parse_servers(TRY(text_of("servers"))));
    j.states = TRY(mcp::parse_server_states(TRY(text_of("states"))));
    // Names that could reach out of the plug-ins folder were never written by a change.
    for (const std::string* name : {&j.id, &j.staging, &j.old}) {
        if (name->empty() || *name == "." || *name == ".." ||
            name->find_first_of("/\\") != std::string::npos) {
            return fail("a name that is not a folder of the plug-ins folder");
        }
    }
    return j;
}

struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<FolderId> folder_id(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Writes the journal's connectors and record: the plug-in's connectors of the files replaced
// by the journal's, its record replaced and moved to the end of the registry. Doing it twice
// gives what doing it once gave, so a finish that was itself interrupted is simply done again.
Result<void> bring_stored_in_line(const PluginsState& state, const Journal& j) {
    mcp::ConnectorStore store = mcp::load_connector_store(state.connectors);
    std::vector<std::string> dropped;
    for (const auto& c : store.servers) {
        if (owned_by(c, j.id)) dropped.push_back(c.id);
    }
    for (const auto& id : dropped) {
        std::erase_if(store.servers, [&](const mcp::ConnectorConfig& c) { return c.id == id; });
        store.states.erase(id);
        store.catalogs.erase(id);
        std::error_code ec;
        fs::remove(mcp::catalog_path(state.connectors, id), ec);
    }
    for (const auto& c : j.servers) {
        store.servers.push_back(c);
        store.states[c.id] = mcp::server_state(j.states, c.id);
    }
    TRY(mcp::save_servers(store, state.connectors));
    kill_point("plugin-servers-written");
    TRY(mcp::save_server_states(store, state.connectors));
    kill_point("plugin-connectors-written");
    auto registry = load_registry_for_change(state.plugins);
    std::erase_if(registry, [&](const InstalledPlugin& p) { return p.id == j.id; });
    registry.push_back(j.record);
    TRY(save_plugin_registry(state.plugins, registry));
    kill_point("plugin-registry-written");
    return {};
}

void remove_journal(const PluginsState& state, std::string_view id) {
    std::error_code ec;
    fs::remove(journal_path(state, id), ec);
    sync_folder(state.plugins);
}

// After the commit: the stored files brought in line, the old folder removed, the journal
// dropped. A failure leaves the journal for the next start or change to finish with.
Result<void> finish_change(const PluginsState& state, const Journal& j) {
    TRY(bring_stored_in_line(state, j));
    remove_folder(state.plugins / j.staging);
    remove_folder(state.plugins / j.old);
    kill_point("plugin-old-removed");
    remove_journal(state, j.id);
    return {};
}

// Before the commit: the installed folder put back if it had been moved aside, the staged one
// removed, the journal dropped. Nothing stored was changed yet.
void undo_change(const PluginsState& state, const Journal& j) {
    const fs::path installed = state.plugins / j.id;
    const fs::path old = state.plugins / j.old;
    if (!exists_no_follow(installed) && exists_no_follow(old)) {
        if (auto ec = rename_no_replace(old, installed)) {
            logging::warn(
                kLog, fmt::format("could not put the folder of {} back: {}", j.id, ec.message()));
            return;  // the journal stays: the next start tries again
        }
    }
    remove_folder(state.plugins / j.staging);
    remove_folder(old);
    remove_journal(state, j.id);
}

// After an uninstall's commit: the plug-in's connectors, record and skill states removed, then
// its moved folder. The removed connectors, whose secrets the caller deletes. A failure leaves
// the journal for the next start or change to finish with.
Result<std::vector<RemovedConnector>> finish_removal(const PluginsState& state,
                                                     const skills::SkillsState& skills,
                                                     const Journal& j) {
    mcp::ConnectorStore store = mcp::load_connector_store(state.connectors);
    auto removed = remove_plugin_connectors(store, state.connectors, j.id);
    if (!removed) {
        // The connector files refused the change: the folder goes back and nothing else is
        // touched (a first file written stays written).
        const fs::path folder = state.plugins / j.id;
        const fs::path old = state.plugins / j.old;
        if (!exists_no_follow(old) ||
            (!exists_no_follow(folder) && !rename_no_replace(old, folder))) {
            remove_journal(state, j.id);
        }
        return fail(std::move(removed.error()));
    }
    kill_point("plugin-connectors-removed");
    auto registry = load_registry_for_change(state.plugins);
    std::erase_if(registry, [&](const InstalledPlugin& p) { return p.id == j.id; });
    TRY(save_plugin_registry(state.plugins, registry));
    TRY(skills::forget_skill_states(skills, fmt::format("{}:", j.id)));
    remove_folder(state.plugins / j.old);
    remove_journal(state, j.id);
    return std::move(*removed);
}

// Finishes or undoes every change a journal names (see above), then removes staging and old
// folders no journal names: what an install killed before its journal was written left. The
// caller holds the change locks, so no change is under way. Whether anything stored changed.
bool settle_changes(const PluginsState& state) {
    std::error_code ec;
    fs::directory_iterator it(state.plugins, ec);
    if (ec) return false;
    std::vector<fs::path> journals;
    std::vector<fs::path> leftovers;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.starts_with(kJournalPrefix) && name.ends_with(kJournalSuffix)) {
            journals.push_back(it->path());
        } else if (name.starts_with(kStagingPrefix) || name.starts_with(kOldPrefix)) {
            leftovers.push_back(it->path());
        }
    }
    bool changed = false;
    std::vector<std::string> kept;  // folders of journals that could not be settled now
    for (const auto& file : journals) {
        auto j = read_journal(file);
        if (!j) {
            // Journals are replaced whole, so one that does not read was never a journal.
            logging::warn(kLog,
                          fmt::format("dropped the unreadable {}: {}",
                                      to_valid_utf8(file.filename().native()), j.error().text()));
            fs::remove(file, ec);
            continue;
        }
        const auto now = folder_id(state.plugins / j->id);
        if (j->removal) {
            // Committed once the folder has left its name.
            if (exists_no_follow(state.plugins / j->id)) {
                logging::info(kLog, fmt::format("undoing the interrupted removal of {}", j->id));
                remove_journal(state, j->id);
            } else {
                logging::info(kLog, fmt::format("finishing the interrupted removal of {}", j->id));
                skills::SkillsState skills{state.user_skills, std::nullopt, state.plugins, {}};
                if (auto done = finish_removal(state, skills, *j); !done) {
                    logging::warn(kLog, fmt::format("could not finish the removal of {}: {}", j->id,
                                                    done.error().text()));
                }
                changed = true;
            }
        } else if (now && now->device == j->device && now->inode == j->inode) {
            logging::info(kLog, fmt::format("finishing the interrupted change of {}", j->id));
            if (auto done = finish_change(state, *j); !done) {
                logging::warn(kLog, fmt::format("could not finish the change of {}: {}", j->id,
                                                done.error().text()));
            }
            changed = true;
        } else {
            logging::info(kLog, fmt::format("undoing the interrupted change of {}", j->id));
            undo_change(state, *j);
        }
        if (exists_no_follow(file)) {
            kept.push_back(j->staging);
            kept.push_back(j->old);
        }
    }
    for (const auto& folder : leftovers) {
        const std::string name = folder.filename().string();
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        if (exists_no_follow(folder)) remove_folder(folder);
    }
    return changed;
}

// Unpacks the archive into a new staging folder and checks what landed there. Its name.
Result<std::string> stage_archive(const PluginsState& state, std::string_view bytes,
                                  std::string_view id) {
    const std::string name =
        fmt::format("{}{}-{}", kStagingPrefix, std::string(id), random_uuid_v4().substr(0, 8));
    const fs::path staging = state.plugins / name;
    TRY(extract_plugin_archive(bytes, staging));
    auto check = [&]() -> Result<void> {
        auto text = read_regular_file(staging / "plugin.json", kMaxManifestBytes);
        if (!text) return fail(Error::wrap("read manifest", text.error()));
        const PluginManifest m = TRY(parse_plugin_manifest(*text));
        if (m.id != id) return fail("the unpacked archive is not the one that was inspected");
        return {};
    };
    if (auto checked = check(); !checked) {
        remove_folder(staging);
        return fail(std::move(checked.error()));
    }
    sync_folder(state.plugins);
    kill_point("plugin-staged");
    return name;
}

// The commit point: the staged folder takes the installed one's name in one rename. Where the
// file system cannot exchange two names, the installed folder first moves to the journal's old
// name, and the rename of the staged folder onto the free name is the commit.
Result<void> commit_folder(const PluginsState& state, const Journal& j) {
    const fs::path staging = state.plugins / j.staging;
    const fs::path installed = state.plugins / j.id;
    auto refused = [](int err) { return fail("replace the plug-in folder: " + errno_text(err)); };
    if (!exists_no_follow(installed)) {
        if (auto ec = rename_no_replace(staging, installed)) return refused(ec.value());
    } else if (!fault_enabled("no-rename-exchange") &&
               ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, installed.c_str(),
                           RENAME_EXCHANGE) == 0) {
        // The old folder now has the staging name.
    } else {
        const int err = fault_enabled("no-rename-exchange") ? EINVAL : errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return refused(err);
        const fs::path old = state.plugins / j.old;
        if (auto ec = rename_no_replace(installed, old)) return refused(ec.value());
        kill_point("plugin-old-moved");
        if (auto ec = rename_no_replace(staging, installed)) {
            (void)rename_no_replace(old, installed);
            return refused(ec.value());
        }
    }
    sync_folder(state.plugins);
    kill_point("plugin-committed");
    return {};
}

// Installs or updates: stage, journal, commit, then bring the stored files in line. Before the
// commit a failure leaves everything as it was; after it, a failure to write leaves the journal,
// and the next start or change finishes the job.
Result<void> replace_plugin(PluginsState& state, std::string_view bytes, const Journal& planned) {
    Journal j = planned;
    j.staging = TRY(stage_archive(state, bytes, j.id));
    j.old = fmt::format("{}{}", kOldPrefix, j.staging.substr(kStagingPrefix.size()));
    const auto staged = folder_id(state.plugins / j.staging);
    if (!staged) {
        remove_folder(state.plugins / j.staging);
        return fail("replace the plug-in folder: the staged folder went away");
    }
    j.device = staged->device;
    j.inode = staged->inode;
    if (auto written = write_journal(state, j); !written) {
        remove_folder(state.plugins / j.staging);
        return fail(std::move(written.error()));
    }
    kill_point("plugin-journal-written");
    if (auto committed = commit_folder(state, j); !committed) {
        undo_change(state, j);
        return fail(std::move(committed.error()));
    }
    return finish_change(state, j);
}

// The connector records a manifest gives the plug-in, each checked against `store` (which no
// longer holds the plug-in's own when they are replaced) and against the ones before it.
Result<std::vector<mcp::ConnectorConfig>> plan_connectors(
    const mcp::ConnectorStore& store, std::string_view plugin_id,
    const std::vector<ManifestConnector>& connectors) {
    std::vector<mcp::ConnectorConfig> out;
    for (const auto& c : connectors) {
        const std::string id = mcp::plugin_slug(fmt::format("{}-{}", plugin_id, c.name));
        auto same = [&](const mcp::ConnectorConfig& s) { return s.id == id; };
        const bool taken = std::any_of(store.servers.begin(), store.servers.end(), same) ||
                           std::any_of(out.begin(), out.end(), same);
        if (id.empty() || taken) {
            return fail(fmt::format(
                "This plugin's connector \"{}\" would collide with one already installed.",
                c.name));
        }
        out.push_back(mcp::ConnectorConfig{id, c.name, c.transport, std::string(plugin_id)});
    }
    return out;
}

}  // namespace

Result<std::vector<RemovedConnector>> remove_plugin_connectors(mcp::ConnectorStore& store,
                                                               const fs::path& connectors_dir,
                                                               std::string_view plugin_id) {
    std::vector<RemovedConnector> removed;
    for (const auto& c : store.servers) {
        if (owned_by(c, plugin_id)) removed.push_back(RemovedConnector{c.id, c.transport});
    }
    for (const auto& r : removed) {
        std::erase_if(store.servers, [&](const mcp::ConnectorConfig& c) { return c.id == r.id; });
        store.states.erase(r.id);
        store.catalogs.erase(r.id);
        std::error_code ec;
        fs::remove(mcp::catalog_path(connectors_dir, r.id), ec);
    }
    TRY(mcp::save_servers(store, connectors_dir));
    TRY(mcp::save_server_states(store, connectors_dir));
    return removed;
}

bool recover_plugin_changes(PluginsState& state) {
    std::unique_lock in_process(state.registry_lock, std::try_to_lock);
    if (!in_process.owns_lock()) return false;
    // A change under way in another process settles its own folders.
    auto connectors = StoreLock::try_acquire(state.connectors / "servers.json");
    if (!connectors || !connectors->held()) return false;
    auto registry = StoreLock::try_acquire(state.plugins / kRegistryFile);
    if (!registry || !registry->held()) return false;
    return settle_changes(state);
}

Result<InstalledPlugin> install_plugin(PluginsState& state, std::string_view bytes,
                                       std::string_view expected, std::string_view address) {
    const PluginPreview preview = TRY(inspect_plugin_archive(bytes));
    if (preview.sha256 != expected) {
        return fail(
            "This archive changed between the preview and the install, so nothing was installed. "
            "Fetch it again and review what it contains before installing.");
    }
    const PluginManifest& m = preview.manifest;
    auto locks = TRY(lock_for_change(state));
    settle_changes(state);
    auto registry = load_registry_for_change(state.plugins);
    if (find_installed_plugin(registry, m.id) != nullptr) {
        return fail(fmt::format("A plugin named \"{}\" is already installed.", m.id));
    }
    Journal j;
    j.id = m.id;
    j.servers =
        TRY(plan_connectors(mcp::load_connector_store(state.connectors), m.id, m.connectors));
    for (const auto& c : j.servers) j.states[c.id] = mcp::ServerState{};
    j.record = make_record(state, m, std::string(address), preview.sha256);
    // A folder without a record (left by hand, or by an older install) is replaced by the
    // commit and removed with the old folders.
    TRY(replace_plugin(state, bytes, j));
    return j.record;
}

Result<PluginUpdateResult> update_plugin(PluginsState& state, std::string_view bytes,
                                         std::string_view id) {
    const PluginPreview preview = TRY(inspect_plugin_archive(bytes));
    const PluginManifest& m = preview.manifest;
    if (m.id != id) {
        return fail(fmt::format("That archive is plugin \"{}\", not \"{}\".", m.id, id));
    }
    auto locks = TRY(lock_for_change(state));
    settle_changes(state);
    auto registry = load_registry_for_change(state.plugins);
    const InstalledPlugin* installed = find_installed_plugin(registry, id);
    if (installed == nullptr) return fail(not_installed(id));
    if (installed->sha256 == preview.sha256) return PluginUpdateResult{*installed, {}};

    struct Before {
        bool enabled = false;
        std::string fingerprint;
    };
    std::map<std::string, Before> before;
    mcp::ConnectorStore store = mcp::load_connector_store(state.connectors);
    for (const auto& c : store.servers) {
        if (!owned_by(c, id)) continue;
        before[c.name] = Before{mcp::server_state(store.states, c.id).enabled,
                                mcp::transport_fingerprint(c.transport)};
    }
    std::erase_if(store.servers, [&](const mcp::ConnectorConfig& c) { return owned_by(c, id); });

    Journal j;
    j.id = std::string(id);
    j.servers = TRY(plan_connectors(store, id, m.connectors));
    std::vector<std::string> reauthorize;
    for (const auto& c : j.servers) {
        mcp::ServerState& s = j.states[c.id];
        const auto old = before.find(c.name);
        if (old == before.end() || !old->second.enabled) continue;
        if (mcp::transport_fingerprint(c.transport) != old->second.fingerprint) {
            reauthorize.push_back(c.name);
        } else {
            s.enabled = true;
        }
    }
    j.record = make_record(state, m, installed->source_url, preview.sha256);
    TRY(replace_plugin(state, bytes, j));
    return PluginUpdateResult{std::move(j.record), std::move(reauthorize)};
}

Result<std::vector<RemovedConnector>> uninstall_plugin(PluginsState& state,
                                                       const skills::SkillsState& skills,
                                                       std::string_view id) {
    if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\:") != std::string::npos) {
        return fail(not_installed(id));
    }
    auto locks = TRY(lock_for_change(state));
    settle_changes(state);
    // The folder leaves its name in one rename, the commit point of an uninstall: before it
    // nothing is changed, after it the journal lets the next start finish the removal.
    Journal j;
    j.removal = true;
    j.id = std::string(id);
    j.old = fmt::format("{}{}-{}", kOldPrefix, j.id, random_uuid_v4().substr(0, 8));
    j.staging = j.old;
    const fs::path folder = state.plugins / j.id;
    TRY(write_journal(state, j));
    kill_point("plugin-removal-journal-written");
    if (exists_no_follow(folder)) {
        if (auto ec = rename_no_replace(folder, state.plugins / j.old)) {
            remove_journal(state, j.id);
            return fail("remove the plug-in folder: " + ec.message());
        }
        sync_folder(state.plugins);
    }
    kill_point("plugin-folder-removed");
    return finish_removal(state, skills, j);
}

}  // namespace vellumora::plugins
