/*
 * Keeps stored data tidy in the background through two one-time jobs and one repeating loop.
 * start_upkeep, the step called from the areas table, queues the media sweep and the trash purge
 * as blocking work, starts ChatRetentionLoop on its own thread and registers it as a state object,
 * where stop_upkeep later finds it. The jobs and the loop hold the application by reference, so it
 * must outlive them. A failed job or pass is logged and goes no further.
 */
#include "host/startup_maintenance.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/area.hpp"
#include "app/runtime.hpp"
#include "core/logging.hpp"
#include "core/time.hpp"
#include "llm/conversations.hpp"
#include "notes/notes.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::host {

void card_media_orphan_sweep(App& app) {
    AppState& state = app.state<AppState>();
    // Unset means the references are unknown, which differs from an empty set: the latter says
    // that no file is referenced, so a failed read must not be turned into one.
    std::optional<std::set<std::string>> referenced;
    if (auto names = vocabulary::referenced_card_media_files(state.db)) {
        referenced.emplace(names->begin(), names->end());
    } else {
        logging::diag(
            "[card_media] could not read referenced media files at startup; skipping orphan "
            "sweep this launch (next launch retries)");
    }
    // Files stored during this launch may not be attached yet: the sweep spares them.
    const std::optional<std::filesystem::file_time_type> kept_since =
        app.state<vocabulary::CardMediaLaunch>().began;
    auto swept = vocabulary::prune_orphan_card_media(referenced, kept_since);
    if (!swept) {
        logging::diag(fmt::format("[card_media] orphan sweep failed: {}", swept.error().text()));
    } else if (swept->removed > 0) {
        logging::diag(fmt::format("[card_media] orphan sweep removed {} file(s)", swept->removed));
    }
}

void notes_trash_purge(App& app) {
    // With the clock at 0 or earlier the cutoff is -2592000000, a time before 1970, rather than
    // something further back.
    const std::int64_t cutoff = std::max<std::int64_t>(now_ms(), 0) - kTrashAgeLimitMs;
    AppState& state = app.state<AppState>();
    auto purged = notes::purge_old_trashed_notes(state.db, cutoff);
    if (!purged) {
        logging::diag(fmt::format("[notes] trash purge failed: {}", purged.error().text()));
    } else if (*purged > 0) {
        logging::diag(fmt::format("[notes] purged {} trashed note(s)", *purged));
    }
}

void chat_retention_pass(App& app) {
    AppState& state = app.state<AppState>();
    auto ids = llm::apply_chat_retention(state.db);
    if (!ids) {
        logging::diag(fmt::format("[chat] auto-delete failed: {}", ids.error().text()));
        return;
    }
    // A pass that deleted nothing stays silent: no log line and no event for the page.
    if (ids->empty()) return;
    logging::diag(fmt::format("[chat] auto-deleted {} old conversation(s)", ids->size()));
    app.emit("conversations-purged", nlohmann::json(*ids));
}

ChatRetentionLoop::ChatRetentionLoop(std::chrono::milliseconds every) : interval(every) {}

ChatRetentionLoop::~ChatRetentionLoop() { stop(); }

Result<void> ChatRetentionLoop::start(App& app) {
    std::scoped_lock guard(lock);
    // A joinable thread means the loop already runs. stop() moves the thread out, so a later
    // start() can launch a new one.
    if (thread.joinable()) return {};
    try {
        thread = std::jthread([this, &app](std::stop_token stop) { run(stop, app); });
    } catch (const std::system_error& e) {
        return fail(fmt::format("failed to spawn thread: {}", e.what()));
    }
    return {};
}

void ChatRetentionLoop::stop() {
    // The thread is taken out under the lock but joined outside it: run() needs the same lock to
    // count its pass, so joining while holding it would deadlock. A second caller finds an empty
    // thread and returns.
    std::jthread t;
    {
        std::scoped_lock guard(lock);
        t = std::move(thread);
    }
    if (t.joinable()) {
        t.request_stop();
        t.join();
    }
}

std::uint64_t ChatRetentionLoop::passes() const {
    std::scoped_lock guard(lock);
    return done;
}

// The pass itself runs without the lock, so passes() does not wait for the database work. The
// predicate is constantly false, so a spurious wake-up does not bring the next pass forward.
void ChatRetentionLoop::run(std::stop_token stop, App& app) {
    while (!stop.stop_requested()) {
        chat_retention_pass(app);
        std::unique_lock guard(lock);
        ++done;
        // Wakes early only to stop.
        wake.wait_for(guard, stop, interval, [] { return false; });
    }
}

Result<std::unique_ptr<ChatRetentionLoop>> start_startup_maintenance(
    App& app, const std::shared_ptr<WorkGroup>& work) {
    app.runtime().spawn_blocking(work, [&app] { card_media_orphan_sweep(app); });
    app.runtime().spawn_blocking(work, [&app] { notes_trash_purge(app); });
    auto loop = std::make_unique<ChatRetentionLoop>();
    // If the thread cannot start, the error is returned while the two jobs above stay queued under
    // `work`.
    TRY(loop->start(app));
    return loop;
}

Result<void> start_upkeep(AreaContext& ctx) {
    std::shared_ptr<ChatRetentionLoop> loop = TRY(start_startup_maintenance(ctx.app, ctx.startup));
    ctx.app.states().manage(std::move(loop));
    return {};
}

void stop_upkeep(App& app) {
    // The lookup finds nothing when the start failed before the loop was registered; then there is
    // nothing to stop.
    if (auto loop = app.states().try_get<ChatRetentionLoop>()) loop->stop();
}

}  // namespace vellumora::host
