/*
 * Analyses pending cards one at a time on a single background thread. A pass reads the oldest
 * card, runs the model on it, stores the result and emits the new state, until the queue is empty,
 * the provider is unavailable or too many cards fail in a row. Between passes the thread waits for
 * a wake-up or a timeout. Starting fills in the dependencies the passes call; stopping requests
 * the end, wakes the thread and joins it.
 */
#include "vocabulary/analysis_worker.hpp"

#include <exception>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/area.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "llm/llm_state.hpp"
#include "platform/credential_store.hpp"
#include "vocabulary/analysis_model.hpp"
#include "vocabulary/analysis_store.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/lexical_analysis.hpp"
#include "vocabulary/reply_extract.hpp"

namespace vellumora::vocabulary {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::vocabulary";
// Counts failures in a row: fail, fail, success, fail leaves the count at 1.
constexpr std::size_t kFailuresBeforePause = 3;

// The worker's thread, kept so that the program's exit can end it.
struct WorkerThread {
    std::mutex lock;
    std::jthread thread;
};

WorkerThread& worker_thread() {
    static WorkerThread w;
    return w;
}

}  // namespace

std::string pause_text(const AnalysisPause& p) {
    switch (p.kind) {
        case PauseKind::Empty:
            return "Empty";
        case PauseKind::NoProvider:
            return "NoProvider(" + debug_quoted(p.provider_error) + ")";
        case PauseKind::TooManyFailures:
            return "TooManyFailures";
    }
    return "Empty";
}

AnalysisPause run_analysis_pass(AnalysisWorkerDeps& deps) {
    const float temperature = deps.temperature();
    std::vector<std::string> failures;
    for (;;) {
        if (deps.stopping()) return {};
        auto next = next_pending_analysis(deps.pool);
        if (!next) {
            // A pool that cannot lend a connection ends up here too: the worker waits and tries
            // again rather than stopping.
            logging::warn(kLogTarget, "analysis worker: reading the queue failed: {}",
                          next.error().text());
            return {};
        }
        if (!*next) return {};
        const VocabCard& card = **next;
        // Checked only once a card is found, so an empty queue never reports a provider problem.
        // The card has not been changed and stays pending.
        if (auto ok = deps.model->check_provider(); !ok) {
            return AnalysisPause{PauseKind::NoProvider, ok.error().text()};
        }
        const auto lang = card_language(deps.pool, card.lang, card.media_id);
        Result<Analysis> analysis = fail("analysis crashed");
        // An exception becomes an ordinary failure of this card; escaping the thread's function
        // would end the whole program.
        try {
            analysis = analyze_item(*deps.model, lang, card.sentence, card.target_word,
                                    card.surface_form, temperature);
        } catch (const std::exception&) {
            analysis = fail("analysis crashed");
        } catch (...) {
            analysis = fail("analysis crashed");
        }
        const AnalysisSnapshot snapshot{card.target_word, card.surface_form, card.sentence};
        std::variant<Analysis, std::string> outcome =
            analysis ? std::variant<Analysis, std::string>{*analysis}
                     : std::variant<Analysis, std::string>{analysis.error().text()};
        const auto stored = store_analysis_result(deps.pool, card.card_id, snapshot, outcome);
        if (!stored) {
            logging::warn(kLogTarget, "analysis worker: storing {} failed: {}", card.card_id,
                          stored.error().text());
            return {};
        }
        // A Stale or CardGone result changed nothing, so nothing is announced. A card edited while
        // still pending is read again with its new texts.
        if (*stored == AnalysisStoreOutcome::Stored && deps.emit) {
            deps.emit(card.card_id, analysis ? "proposed" : "failed");
        }
        if (analysis) {
            failures.clear();
            continue;
        }
        logging::warn(kLogTarget, "analysis worker: {}", analysis.error().text());
        failures.push_back(card.card_id);
        if (failures.size() < kFailuresBeforePause) continue;
        // The failed cards go back to pending, to be tried again after the wait. The pass has to
        // end here, as the loop would otherwise pick the same cards up at once.
        if (auto reset = reset_card_analyses(deps.pool, failures, false); !reset) {
            logging::warn(kLogTarget, "analysis worker: requeueing failures failed: {}",
                          reset.error().text());
        }
        if (deps.emit) {
            for (const auto& id : failures) deps.emit(id, "pending");
        }
        return AnalysisPause{PauseKind::TooManyFailures, {}};
    }
}

void run_analysis_worker(AnalysisWorkerDeps& deps, const std::function<void()>& wait,
                         const std::function<bool()>& stopped) {
    while (!stopped()) {
        const auto pause = run_analysis_pass(deps);
        if (pause.kind != PauseKind::Empty) {
            logging::info(kLogTarget, "analysis worker paused: {}", pause_text(pause));
        }
        // Asked again because a stop requested during the pass should not be followed by another
        // wait.
        if (stopped()) return;
        wait();
    }
}

Result<void> start_analysis_worker(AreaContext& ctx) {
    App& app = ctx.app;
    auto state = app.states().shared<AppState>();
    auto secrets = app.states().shared<platform::CredentialStore>();
    auto llm_state = app.states().shared<llm::LlmState>();
    AnalysisWorkerDeps deps;
    deps.pool = state->db;
    deps.model = provider_analysis_model(secrets);
    deps.emit = [&app](const std::string& card_id, std::string_view s) {
        app.emit(kAnalysisUpdatedEvent, Json{{"cardId", card_id}, {"state", std::string(s)}});
    };
    // Caps the configured temperature: 0.7 becomes 0.4, while 0.2 stays 0.2. Each pass reads it
    // once, so a changed setting counts from the next pass.
    deps.temperature = [llm_state] { return std::min(card_llm_temperature(*llm_state), 0.4f); };
    auto& w = worker_thread();
    std::scoped_lock guard(w.lock);
    // A second start while a thread is held leaves that one running and does nothing more.
    if (w.thread.joinable()) return {};
    w.thread = std::jthread([deps = std::move(deps)](std::stop_token stop) mutable {
        deps.stopping = [stop] { return stop.stop_requested(); };
        run_analysis_worker(
            deps, [] { (void)analysis_wake().wait_for(kAnalysisIdleWait); }, deps.stopping);
    });
    return {};
}

void stop_analysis_worker(App&) {
    // The thread is moved out under the lock but joined without it, so a long join blocks no other
    // caller. A second stop finds nothing joinable and returns.
    std::jthread t;
    {
        auto& w = worker_thread();
        std::scoped_lock guard(w.lock);
        t = std::move(w.thread);
    }
    if (!t.joinable()) return;
    // The request must come before the wake-up; in the other order the worker could use up the
    // signal, see no stop and wait again until the timeout.
    t.request_stop();
    wake_analysis_worker();
    t.join();
}

}  // namespace vellumora::vocabulary
