#pragma once
// Upkeep of stored data that runs beside the start, without the learner's involvement:
//   - the card-media orphan sweep: files of the card-media folder that no card or occurrence
//     names any more are deleted (once per start);
//   - the trash purge: notes in the trash for more than 30 days are deleted (once per start);
//   - the chat-retention loop: unpinned conversations older than the learner's retention are
//     deleted at start and then every six hours, and the page is told which ("conversations-
//     purged", the ids as a JSON array).
// Outcomes are reported only as "[card_media] ", "[notes] " and "[chat] " lines on standard error.
//
// Every body looks AppState up through the application handle; it must be registered first.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/result.hpp"

namespace vellumora {
class App;
class WorkGroup;
struct AreaContext;
}  // namespace vellumora

namespace vellumora::host {

// Notes deleted more than this long ago are purged: 30 days.
inline constexpr std::int64_t kTrashAgeLimitMs = 2'592'000'000;
// The pause between two passes of the chat-retention loop: 6 hours.
inline constexpr std::chrono::milliseconds kChatRetentionInterval = std::chrono::hours(6);

// One sweep of the card-media folder against the references of the database. When the references
// cannot be read, nothing is deleted (the folder is still created) and the next start retries.
void card_media_orphan_sweep(App& app);

// Purges the notes trashed before now - 30 days (a clock before 1970 counts as 1970).
void notes_trash_purge(App& app);

// One pass of the chat-retention loop: applies the stored retention and announces what it
// deleted.
void chat_retention_pass(App& app);

// The chat-retention loop on a thread of its own: a pass at once, then one after each interval.
class ChatRetentionLoop {
  public:
    explicit ChatRetentionLoop(std::chrono::milliseconds interval = kChatRetentionInterval);
    // Stops the loop.
    ~ChatRetentionLoop();
    ChatRetentionLoop(const ChatRetentionLoop&) = delete;
    ChatRetentionLoop& operator=(const ChatRetentionLoop&) = delete;

    // Starts the thread; `app` must outlive it (call stop() first). Fails with "failed to spawn
    // thread: {system error}". A second call does nothing.
    [[nodiscard]] Result<void> start(App& app);
    // Ends the loop: a running pass finishes first. Idempotent; any thread but the loop's.
    void stop();
    // Passes completed so far.
    [[nodiscard]] std::uint64_t passes() const;

  private:
    void run(std::stop_token stop, App& app);

    const std::chrono::milliseconds interval;
    mutable std::mutex lock;
    std::condition_variable_any wake;
    std::uint64_t done = 0;
    std::jthread thread;
};

// Starts the three in order: the sweep and the purge as blocking work that `work` tracks, then
// the retention loop, which the caller stops before the application goes.
[[nodiscard]] Result<std::unique_ptr<ChatRetentionLoop>> start_startup_maintenance(
    App& app, const std::shared_ptr<WorkGroup>& work);

// The upkeep's steps in the areas table: start_startup_maintenance with the start's work group,
// its retention loop registered as a state object; and the loop's stop.
[[nodiscard]] Result<void> start_upkeep(AreaContext& ctx);
void stop_upkeep(App& app);

}  // namespace vellumora::host
