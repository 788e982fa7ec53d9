/*
 * Sends pending cards to the language model one at a time on a background thread and stores each
 * answer as a proposal or a failure. run_analysis_worker alternates passes with waits; a pass runs
 * until the queue is empty, a stop is requested, the database fails, the model is gone or too many
 * cards fail in a row. The kind of pause decides whether the next round first tries to release
 * cards that waited for a model. start_analysis_worker fills the dependencies from the app's
 * shared states, which must be registered by then, and stop_analysis_worker wakes and joins the
 * thread.
 */
#include "card_content/analysis_worker.hpp"
#include "card_content/card_chat.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/area.hpp"
#include "card_content/analysis_model.hpp"
#include "card_content/lexical_analysis.hpp"
#include "core/environment.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "llm/llm.hpp"
#include "llm/llm_state.hpp"
#include "llm/reply_extract.hpp"
#include "platform/credential_store.hpp"
#include "vocabulary/analysis_store.hpp"
#include "vocabulary/analysis_wake.hpp"

namespace vellumora::card_content {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::vocabulary";
// Counted in a row, since a success empties the list: after fail, fail, success, fail the count is
// 1.
constexpr std::size_t kFailuresBeforePause = 3;

// The pending cards wait for a usable model: each says why, and the page is told.
void wait_for_model(AnalysisWorkerDeps& deps, const std::string& reason) {
    auto marked = vocabulary::mark_pending_analyses(deps.pool, reason);
    if (!marked) {
        logging::warn(kLogTarget, "analysis worker: marking the waiting cards failed: {}",
                      marked.error().text());
        return;
    }
    if (deps.emit) {
        for (const auto& id : *marked) deps.emit(id, "pending");
    }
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
    // The switch handles each named kind; this return is for a value outside them.
    return "Empty";
}

AnalysisPause run_analysis_pass(AnalysisWorkerDeps& deps) {
    // Read once per pass, so a changed setting applies from the next pass on.
    const float temperature = deps.temperature();
    std::vector<std::string> failures;
    for (;;) {
        // Checked between cards only; a model call already running is finished and its result
        // stored first.
        if (deps.stopping()) return {};
        auto next = vocabulary::next_pending_analysis(deps.pool);
        if (!next) {
            // A pool that cannot lend a connection ends up here too: the worker waits and tries
            // again rather than stopping.
            logging::warn(kLogTarget, "analysis worker: reading the queue failed: {}",
                          next.error().text());
            return {};
        }
        if (!*next) return {};
        const vocabulary::VocabCard& card = **next;
        // Asked before each card, so that a missing provider leaves the card waiting with a reason
        // instead of using it up as a failure.
        if (auto ok = deps.model->check_provider(); !ok) {
            wait_for_model(deps, ok.error().text());
            return AnalysisPause{PauseKind::NoProvider, ok.error().text()};
        }
        const auto lang = vocabulary::card_language(deps.pool, card.lang, card.media_id);
        // Anything thrown is turned into an ordinary failed analysis. An exception leaving the
        // thread's function would end the whole program.
        Result<vocabulary::Analysis> analysis = fail("analysis crashed");
        try {
            analysis = analyze_item(*deps.model, lang, card.sentence, card.target_word,
                                    card.surface_form, temperature);
        } catch (const std::exception&) {
            analysis = fail("analysis crashed");
        } catch (...) {
            analysis = fail("analysis crashed");
        }
        // A model that went away meanwhile leaves the card waiting, as above: no failed try.
        if (!analysis && llm::no_usable_model(analysis.error().text())) {
            wait_for_model(deps, analysis.error().text());
            return AnalysisPause{PauseKind::NoProvider, analysis.error().text()};
        }
        // The texts the model was given go along with the result. The page is told only when the
        // store answers Stored.
        const vocabulary::AnalysisSnapshot snapshot{card.target_word, card.surface_form,
                                                    card.sentence};
        std::variant<vocabulary::Analysis, std::string> outcome =
            analysis ? std::variant<vocabulary::Analysis, std::string>{*analysis}
                     : std::variant<vocabulary::Analysis, std::string>{analysis.error().text()};
        const auto stored =
            vocabulary::store_analysis_result(deps.pool, card.card_id, snapshot, outcome);
        if (!stored) {
            logging::warn(kLogTarget, "analysis worker: storing {} failed: {}", card.card_id,
                          stored.error().text());
            // Ends the pass instead of going on: the card may still be first in the queue, and
            // asking again at once could repeat the same model call without a pause.
            return {};
        }
        if (*stored == vocabulary::AnalysisStoreOutcome::Stored && deps.emit) {
            deps.emit(card.card_id, analysis ? "proposed" : "failed");
        }
        if (analysis) {
            failures.clear();
            continue;
        }
        logging::warn(kLogTarget, "analysis worker: {}", analysis.error().text());
        failures.push_back(card.card_id);
        // The first two failures stay stored as failed and the pass goes on. The third in a row
        // points to the model more than to the cards, so all three are queued again and the pass
        // stops.
        if (failures.size() < kFailuresBeforePause) continue;
        if (auto reset = vocabulary::reset_card_analyses(deps.pool, failures, false); !reset) {
            logging::warn(kLogTarget, "analysis worker: requeueing failures failed: {}",
                          reset.error().text());
        }
        if (deps.emit) {
            for (const auto& id : failures) deps.emit(id, "pending");
        }
        return AnalysisPause{PauseKind::TooManyFailures, {}};
    }
}

// Does nothing and returns false while no provider is usable. Otherwise it requeues the cards
// whose stored error says that no model was usable, then clears the waiting reason from pending
// ones. The two steps are independent: if one fails, it is logged and the other still runs and is
// announced.
bool resume_after_model_wait(AnalysisWorkerDeps& deps) {
    if (!deps.model->check_provider()) return false;
    auto requeued = vocabulary::requeue_failed_analyses(
        deps.pool, [](std::string_view error) { return llm::no_usable_model(error); });
    if (!requeued) {
        logging::warn(kLogTarget, "analysis worker: requeueing cards that waited failed: {}",
                      requeued.error().text());
    }
    auto cleared = vocabulary::mark_pending_analyses(deps.pool, std::nullopt);
    if (!cleared) {
        logging::warn(kLogTarget, "analysis worker: marking the waiting cards failed: {}",
                      cleared.error().text());
    }
    if (deps.emit) {
        if (requeued) {
            for (const auto& id : *requeued) deps.emit(id, "pending");
        }
        if (cleared) {
            for (const auto& id : *cleared) deps.emit(id, "pending");
        }
    }
    return true;
}

void run_analysis_worker(AnalysisWorkerDeps& deps, const std::function<void()>& wait,
                         const std::function<bool()>& stopped) {
    // The first pass checks too: cards may have failed for want of a model before this build.
    bool waited_for_model = true;
    while (!stopped()) {
        // The result can be ignored, because the pass checks the provider itself and marks the
        // cards again if there is none.
        if (waited_for_model) resume_after_model_wait(deps);
        const auto pause = run_analysis_pass(deps);
        if (pause.kind != PauseKind::Empty) {
            logging::info(kLogTarget, "analysis worker paused: {}", pause_text(pause));
        }
        // Only a missing provider calls for the release step. After too many failures the cards
        // are already back in the queue, and the next pass simply tries them again.
        waited_for_model = pause.kind == PauseKind::NoProvider;
        // Asked again so that a stop requested during the pass does not first sit through a wait.
        if (stopped()) return;
        wait();
    }
}

std::chrono::milliseconds analysis_idle_wait() {
#ifdef VELLUMORA_DEVELOPMENT
    // Development builds only. The upper bound is the normal wait, so the variable can shorten it
    // but not lengthen it.
    if (const auto ms = environment_integer("VELLUMORA_ANALYSIS_WAIT_MS", 1,
                                            std::chrono::milliseconds(kAnalysisIdleWait).count())) {
        return std::chrono::milliseconds(*ms);
    }
#endif
    return kAnalysisIdleWait;
}

Result<void> start_analysis_worker(AreaContext& ctx) {
    App& app = ctx.app;
    auto state = app.states().shared<AppState>();
    auto secrets = app.states().shared<platform::CredentialStore>();
    auto llm_state = app.states().shared<llm::LlmState>();
    auto models = app.states().shared<llm::ModelsFolder>();
    AnalysisWorkerDeps deps;
    deps.pool = state->db;
    deps.model = provider_analysis_model(secrets, *models);
    // Holds the app by reference, so the thread must be joined through stop_analysis_worker before
    // the app goes away.
    deps.emit = [&app](const std::string& card_id, std::string_view s) {
        app.emit(kAnalysisUpdatedEvent, Json{{"cardId", card_id}, {"state", std::string(s)}});
    };
    deps.temperature = [llm_state, models] {
        // Caps the configured temperature: 0.7 becomes 0.4, while 0.2 stays 0.2.
        return std::min(card_llm_temperature(*llm_state, *models), 0.4f);
    };
    auto wake = app.states().shared<vocabulary::AnalysisWake>();
    auto& w = app.states().state<AnalysisWorkerThread>();
    std::scoped_lock guard(w.lock);
    // Under the lock, checking and starting are one step, so a second call cannot start a second
    // worker.
    if (w.thread.joinable()) return {};
    w.thread = std::jthread([deps = std::move(deps), wake](std::stop_token stop) mutable {
        // Set inside the thread because its stop token exists only here. The worker loop and the
        // passes then share one stop test.
        deps.stopping = [stop] { return stop.stop_requested(); };
        // Whether the wait ended by a wake or by running out makes no difference; either way
        // another pass looks at the queue.
        run_analysis_worker(
            deps, [wake, idle = analysis_idle_wait()] { (void)wake->wait_for(idle); },
            deps.stopping);
    });
    return {};
}

void stop_analysis_worker(App& app) {
    auto w = app.states().try_get<AnalysisWorkerThread>();
    if (!w) return;
    std::jthread t;
    {
        std::scoped_lock guard(w->lock);
        // Taken out under the lock but joined after it is released, so nobody else is held up by
        // the lock while the worker finishes its card.
        t = std::move(w->thread);
    }
    if (!t.joinable()) return;
    t.request_stop();
    // Must follow request_stop: a worker woken before the request could see no stop and go back to
    // waiting, holding up the join for a whole idle period.
    if (auto wake = app.states().try_get<vocabulary::AnalysisWake>()) wake->notify();
    t.join();
}

}  // namespace vellumora::card_content
