#pragma once
// Example sentences for many cards of one media item: the persistent queue is worked off by one
// detached batch task per item, two generations at a time, with the progress of each item's
// latest batch kept in memory (ExampleBatchRegistry, a state object of this area) and pushed as
// "vocab-example-batch-progress". A batch stops after three failures in a row within a pass;
// generations still running then finish on their own, record nothing and leave their cards
// queued. A batch never ends a newer batch of the same item.
//
// The registry's lock is held only for one map operation (and the queue read of a pass), never
// across a generation or an event. Safe from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/command_records.hpp"

namespace vellumora {
class App;
}
namespace vellumora::db {
class DbPool;
}

namespace vellumora::card_content {

inline constexpr const char* kExampleBatchEvent = "vocab-example-batch-progress";
// Failures in a row within a pass that stop the batch.
inline constexpr int kBatchFailureLimit = 3;
// Generations that run at once within a batch.
inline constexpr std::size_t kBatchParallel = 2;

class ExampleBatchRegistry {
  public:
    // The new batch's generation, or none while a batch of the item runs.
    [[nodiscard]] std::optional<std::uint64_t> try_start_batch(std::int64_t media_id);
    // The item's queued cards (added to total), or none when the batch is over: an empty queue
    // ends it (running and error cleared); a queue that cannot be read ends it with the error.
    [[nodiscard]] std::optional<std::vector<std::string>> take_batch_pass(const db::DbPool& pool,
                                                                          std::int64_t media_id);
    [[nodiscard]] std::optional<vocabulary::ExampleBatchStatus> snapshot_batch_status(
        std::int64_t media_id);
    // Counts one card's result; none when the item has no entry.
    [[nodiscard]] std::optional<vocabulary::ExampleBatchStatus> record_batch_result(
        std::int64_t media_id, const std::string& card_id, const std::optional<std::string>& error);
    // Ends the item's batch with `error` and emits its status.
    void fail_example_batch(App& app, std::int64_t media_id, const std::string& error);
    // Ends the batch of `generation` (error cleared) and emits, unless a newer batch replaced it
    // or it has ended already.
    void finish_batch(App& app, std::int64_t media_id, std::uint64_t generation);

  private:
    struct Entry {
        vocabulary::ExampleBatchStatus status;
        std::uint64_t generation = 0;
    };
    std::mutex lock;
    std::map<std::int64_t, Entry> entries;
};

void emit_batch_progress(App& app, const vocabulary::ExampleBatchStatus& status);

// The commands' bodies.
[[nodiscard]] Result<vocabulary::ExampleBatchStart> generate_examples_batch(
    App& app, const std::vector<std::string>& card_ids);
[[nodiscard]] Result<vocabulary::ExampleBatchStart> resume_example_queue(App& app,
                                                                         std::int64_t media_id);
[[nodiscard]] std::optional<vocabulary::ExampleBatchStatus> example_batch_status(
    App& app, std::int64_t media_id);

// The batch task (runs until its batch ends); started detached by the two commands.
void run_example_batch(App& app, std::int64_t media_id, std::uint64_t generation,
                       float temperature);

}  // namespace vellumora::card_content
