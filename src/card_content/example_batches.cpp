/*
 * Generates example sentences for the queued cards of one media item in a background batch, with
 * at most one running batch per item. generate_examples_batch and resume_example_queue claim the
 * item through try_start_batch, and launch_batch then spawns run_example_batch. That task works in
 * passes: it reads the queue, runs a limited number of generations side by side, collects their
 * results through a ResultChannel and reads the queue again until it is empty. The registry's
 * entries, guarded by its lock, hold the status that callers query; progress events are sent from
 * copies after the lock is released.
 */
#include "card_content/example_batches.hpp"
#include "card_content/card_chat.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "card_content/example_sentences.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/time.hpp"
#include "llm/llm_provider.hpp"
#include "llm/llm_state.hpp"
#include "llm/reply_extract.hpp"
#include "platform/credential_store.hpp"
#include "vocabulary/example_queue.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

// One counter serves all items, so two batches do not share a number even when one replaces the
// other under the same item.
std::atomic<std::uint64_t> next_generation{1};

// The results of one pass's generations, in the order they finish. Shared with the generation
// tasks, so a task that outlives a stopped pass still has somewhere to put its result.
struct ResultChannel {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::pair<std::string, std::optional<std::string>>> results;

    void push(std::string card_id, std::optional<std::string> error) {
        {
            std::scoped_lock guard(lock);
            results.emplace_back(std::move(card_id), std::move(error));
        }
        // Notified after the lock is released, so the woken reader can take it at once.
        ready.notify_one();
    }
    std::pair<std::string, std::optional<std::string>> pop() {
        std::unique_lock guard(lock);
        // The condition covers results pushed before the wait began as well as spurious wake-ups.
        // With no generation outstanding this would block for good, so the caller pops only while
        // its running count is above zero.
        ready.wait(guard, [&] { return !results.empty(); });
        auto r = std::move(results.front());
        results.pop_front();
        return r;
    }
};

ExampleBatchRegistry& registry(App& app) { return app.states().state<ExampleBatchRegistry>(); }

// Ends the batch when the task ends in any way, unless a newer batch of the item took over.
class BatchFinishGuard {
  public:
    BatchFinishGuard(App& app, std::int64_t media_id, std::uint64_t generation)
        : app(app), media_id(media_id), generation(generation) {}
    // On an ordinary end take_batch_pass or fail_example_batch has already cleared the running
    // flag, and finish_batch then changes and emits nothing. It matters when run_example_batch is
    // left by an exception, which would otherwise keep the item marked as running and block later
    // starts.
    ~BatchFinishGuard() { registry(app).finish_batch(app, media_id, generation); }
    BatchFinishGuard(const BatchFinishGuard&) = delete;
    BatchFinishGuard& operator=(const BatchFinishGuard&) = delete;

  private:
    App& app;
    std::int64_t media_id;
    std::uint64_t generation;
};

// Starts the batch task after a successful start; the provider is checked first so that a
// batch that could not ask anything ends at once with the reason.
Result<void> launch_batch(App& app, std::int64_t media_id, std::uint64_t generation) {
    const auto& models = app.state<llm::ModelsFolder>();
    auto provider = llm::resolve_active_provider(app.state<platform::CredentialStore>(), models);
    if (!provider) {
        // Clears the running flag that try_start_batch set, so the item can be started again. The
        // cards stay queued, and resume_example_queue can pick them up.
        registry(app).fail_example_batch(app, media_id, provider.error().text());
        return fail(provider.error());
    }
    // Read once here, so all generations of the batch share one temperature.
    const float temperature = card_llm_temperature(app.state<llm::LlmState>(), models);
    App* a = &app;
    app.runtime().spawn([a, media_id, generation, temperature] {
        run_example_batch(*a, media_id, generation, temperature);
    });
    return {};
}

}  // namespace

std::optional<std::uint64_t> ExampleBatchRegistry::try_start_batch(std::int64_t media_id) {
    // Check and insertion happen under one lock, so of two simultaneous callers just one gets a
    // generation.
    std::scoped_lock guard(lock);
    if (auto it = entries.find(media_id); it != entries.end() && it->second.status.running) {
        return std::nullopt;
    }
    Entry e;
    e.generation = next_generation.fetch_add(1);
    e.status.media_id = media_id;
    e.status.running = true;
    // Replaces the entry of an ended batch, which resets its counts, error and failed cards.
    entries[media_id] = e;
    return e.generation;
}

std::optional<std::vector<std::string>> ExampleBatchRegistry::take_batch_pass(
    const db::DbPool& pool, std::int64_t media_id) {
    // The queue is read under the lock that try_start_batch takes. Callers enqueue first and then
    // try to start: if they find the batch running, its next read here sees their cards; if this
    // read came first and found nothing, the flag is already cleared and they start a new batch.
    // Reading before locking could strand cards between the two.
    std::scoped_lock guard(lock);
    auto queue = vocabulary::example_queue_for_media(pool, media_id);
    auto it = entries.find(media_id);
    if (it == entries.end()) return std::nullopt;
    auto& status = it->second.status;
    if (!queue) {
        // An unreadable queue is not a drained one: the batch ends with the reason.
        status.running = false;
        status.error = queue.error().text();
        return std::nullopt;
    }
    if (queue->empty()) {
        status.running = false;
        status.error.reset();
        return std::nullopt;
    }
    // Adds up over the passes: 3 cards, then 2 queued meanwhile, give a total of 5, while done and
    // failed keep counting.
    status.total += queue->size();
    return std::move(*queue);
}

std::optional<vocabulary::ExampleBatchStatus> ExampleBatchRegistry::snapshot_batch_status(
    std::int64_t media_id) {
    std::scoped_lock guard(lock);
    auto it = entries.find(media_id);
    if (it == entries.end()) return std::nullopt;
    return it->second.status;
}

std::optional<vocabulary::ExampleBatchStatus> ExampleBatchRegistry::record_batch_result(
    std::int64_t media_id, const std::string& card_id, const std::optional<std::string>& error) {
    std::scoped_lock guard(lock);
    auto it = entries.find(media_id);
    if (it == entries.end()) return std::nullopt;
    auto& status = it->second.status;
    // done counts successes alone; 2 done and 1 failed mean three results so far.
    if (!error) {
        ++status.done;
    } else {
        logging::diag("[vocab] example batch: " + card_id + " failed: " + *error);
        ++status.failed;
        status.failed_card_ids.push_back(card_id);
    }
    return status;
}

void ExampleBatchRegistry::fail_example_batch(App& app, std::int64_t media_id,
                                              const std::string& error) {
    std::optional<vocabulary::ExampleBatchStatus> copy;
    {
        std::scoped_lock guard(lock);
        auto it = entries.find(media_id);
        if (it == entries.end()) return;
        it->second.status.running = false;
        it->second.status.error = error;
        copy = it->second.status;
    }
    // Sent after the lock is released: the mutex is not recursive, so a listener that asked for
    // the status on this thread would otherwise block.
    emit_batch_progress(app, *copy);
}

void ExampleBatchRegistry::finish_batch(App& app, std::int64_t media_id, std::uint64_t generation) {
    std::optional<vocabulary::ExampleBatchStatus> copy;
    {
        std::scoped_lock guard(lock);
        auto it = entries.find(media_id);
        // If batch 7 has ended and batch 8 runs, the late guard of 7 finds generation 8 and leaves
        // it alone. The entry is kept after the end, so the last counts can still be queried.
        if (it == entries.end() || it->second.generation != generation ||
            !it->second.status.running) {
            return;
        }
        it->second.status.running = false;
        it->second.status.error.reset();
        copy = it->second.status;
    }
    emit_batch_progress(app, *copy);
}

void emit_batch_progress(App& app, const vocabulary::ExampleBatchStatus& status) {
    JsonWriter w;
    write_json(w, status);
    auto text = std::move(w).finish();
    if (text) app.emit_raw(kExampleBatchEvent, std::move(*text));
}

void run_example_batch(App& app, std::int64_t media_id, std::uint64_t generation,
                       float temperature) {
    BatchFinishGuard guard(app, media_id, generation);
    auto& reg = registry(app);
    for (;;) {
        const auto& pool = app.state<AppState>().db;
        auto pass = reg.take_batch_pass(pool, media_id);
        if (!pass) {
            // take_batch_pass has already cleared the running flag and set or cleared the error,
            // so this event announces the end.
            if (auto status = reg.snapshot_batch_status(media_id))
                emit_batch_progress(app, *status);
            return;
        }
        if (auto status = reg.snapshot_batch_status(media_id)) emit_batch_progress(app, *status);

        auto channel = std::make_shared<ResultChannel>();
        App* a = &app;
        std::size_t next = 0;
        std::size_t running = 0;
        // The counters and the pass belong to this task alone and need no lock. The spawned
        // generation gets its own copy of the card id, since it may outlive the pass.
        auto start_next = [&] {
            const std::string card_id = (*pass)[next++];
            ++running;
            app.runtime().spawn([a, channel, card_id, temperature] {
                auto r = generate_card_sentence_by_id(*a, card_id, temperature);
                channel->push(card_id,
                              r ? std::nullopt : std::optional<std::string>(r.error().text()));
            });
        };
        while (next < pass->size() && running < kBatchParallel) start_next();

        // Counted in the order results arrive, not in queue order, and afresh for each pass:
        // failure, failure, success, failure leaves it at 1.
        int failures_in_row = 0;
        while (running > 0) {
            auto [card_id, error] = channel->pop();
            // The card leaves the queue whether it succeeded or failed. A failed card is therefore
            // not tried again by the next pass, and the queue can run empty.
            --running;
            (void)vocabulary::dequeue_example_card(app.state<AppState>().db, card_id);
            if (auto status = reg.record_batch_result(media_id, card_id, error)) {
                emit_batch_progress(app, *status);
            }
            failures_in_row = error ? failures_in_row + 1 : 0;
            if (failures_in_row >= kBatchFailureLimit) {
                // Generations still running finish on their own; nobody reads their results, so
                // they count for nothing and their cards stay queued.
                reg.fail_example_batch(app, media_id, *error);
                return;
            }
            // One start per finished generation keeps the number running at the limit while cards
            // remain. Once all have finished, the outer loop looks for cards queued in the
            // meantime.
            if (next < pass->size()) start_next();
        }
    }
}

Result<vocabulary::ExampleBatchStart> generate_examples_batch(
    App& app, const std::vector<std::string>& card_ids) {
    if (card_ids.empty()) return fail("no cards to generate");
    const auto& pool = app.state<AppState>().db;
    std::optional<std::int64_t> media_id;
    // All cards are looked up before anything is queued, so a failed lookup or a card of another
    // media leaves the queue as it was.
    for (const auto& id : card_ids) {
        const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, id));
        if (!media_id) {
            media_id = card.media_id;
        } else if (*media_id != card.media_id) {
            return fail("all cards must belong to one media");
        }
    }
    // Must come before try_start_batch; a running batch would otherwise be able to end without
    // seeing these cards.
    TRY(vocabulary::enqueue_example_cards(pool, *media_id, card_ids, now_ms()));
    const auto generation = registry(app).try_start_batch(*media_id);
    // False means that a batch already runs and will reach these cards in a later pass.
    if (!generation) return vocabulary::ExampleBatchStart{card_ids.size(), false};
    TRY(launch_batch(app, *media_id, *generation));
    return vocabulary::ExampleBatchStart{card_ids.size(), true};
}

Result<vocabulary::ExampleBatchStart> resume_example_queue(App& app, std::int64_t media_id) {
    const auto& pool = app.state<AppState>().db;
    const auto queued = TRY(vocabulary::example_queue_for_media(pool, media_id));
    // This reading serves the early exit and the reported count; the batch reads the queue again
    // for itself.
    if (queued.empty()) return vocabulary::ExampleBatchStart{0, false};
    const auto generation = registry(app).try_start_batch(media_id);
    if (!generation) return vocabulary::ExampleBatchStart{queued.size(), false};
    TRY(launch_batch(app, media_id, *generation));
    return vocabulary::ExampleBatchStart{queued.size(), true};
}

std::optional<vocabulary::ExampleBatchStatus> example_batch_status(App& app,
                                                                   std::int64_t media_id) {
    return registry(app).snapshot_batch_status(media_id);
}

}  // namespace vellumora::card_content
