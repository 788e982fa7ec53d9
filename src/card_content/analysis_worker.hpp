#pragma once
// The background worker that analyses pending cards one at a time, oldest first: it has the model
// propose an analysis, stores it (or the failure) on the card while the card still waits with the
// same texts, and tells the front end with "vocab-analysis-updated". It pauses when the queue is
// empty, no provider is usable or three analyses in a row failed (those three go back to the
// queue), until it is woken or 60 s pass.
//
// Without a usable model (llm::no_usable_model: no provider chosen, a provider without its key,
// no local model or server) the cards stay pending, each with the resolver's text as the reason
// it waits, and no try is counted; once a model is usable again, the cards that failed for that
// reason (before this was so) go back to the queue and the reasons are cleared. One worker per
// process; it never stops by itself.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "db/pool.hpp"

#include "core/result.hpp"

namespace vellumora {
class App;
struct AreaContext;
}  // namespace vellumora

namespace vellumora::card_content {

class AnalysisModel;

inline constexpr std::string_view kAnalysisUpdatedEvent = "vocab-analysis-updated";
inline constexpr std::chrono::seconds kAnalysisIdleWait{60};
// The wait between passes: kAnalysisIdleWait, or in a development build the milliseconds of
// VELLUMORA_ANALYSIS_WAIT_MS (1 to 60,000) when it is set, so that tests need not wait a minute.
[[nodiscard]] std::chrono::milliseconds analysis_idle_wait();

enum class PauseKind { Empty, NoProvider, TooManyFailures };
struct AnalysisPause {
    PauseKind kind = PauseKind::Empty;
    std::string provider_error;  // NoProvider only
};
// The pause as the log shows it: Empty, NoProvider("..."), TooManyFailures.
[[nodiscard]] std::string pause_text(const AnalysisPause& p);

struct AnalysisWorkerDeps {
    db::DbPool pool;
    std::shared_ptr<AnalysisModel> model;
    // Gives {"cardId","state"} to the front end; failures are the sink's.
    std::function<void(const std::string& card_id, std::string_view state)> emit;
    // The sampling temperature of a pass.
    std::function<float()> temperature = [] { return 0.4f; };
    // Raised when the program ends: the pass stops before its next card.
    std::function<bool()> stopping = [] { return false; };
};

// One pass: drains the queue until it is empty or a pause reason comes up.
[[nodiscard]] AnalysisPause run_analysis_pass(AnalysisWorkerDeps& deps);

// With a usable model: the failed cards whose reason was the want of one back to pending, the
// waiting reasons of pending cards cleared, each with a "pending" event. False, changing nothing,
// while no model is usable.
bool resume_after_model_wait(AnalysisWorkerDeps& deps);

// Passes until `stopped` says so, each followed by `wait` (in the program: analysis_wake or the
// idle time, whichever comes first). Logs "analysis worker paused: ..." for a pause that is not
// an empty queue. The first pass, and each pass after one that found no usable model, begins
// with resume_after_model_wait.
void run_analysis_worker(AnalysisWorkerDeps& deps, const std::function<void()>& wait,
                         const std::function<bool()>& stopped);

// The worker's thread, a state object of this area (registered by its install), kept so that
// the program's exit can end it.
struct AnalysisWorkerThread {
    std::mutex lock;
    std::jthread thread;
};

// The areas table's start and stop of the worker: it runs on a thread of its own, with the
// active provider as its model, from the start until the program ends. Stop does nothing when
// the area was not installed or the worker never started.
[[nodiscard]] Result<void> start_analysis_worker(AreaContext& ctx);
void stop_analysis_worker(App& app);

}  // namespace vellumora::card_content
