// The analysis worker's passes over the queue with a scripted model, and one pass against the
// fake OpenAI-compatible server through the active provider.

#include "card_content/analysis_worker.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "card_content/analysis_model.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "llm/llm.hpp"
#include "llm/llm_provider.hpp"
#include "platform/headless/services.hpp"
#include "scripted_model.hpp"
#include "support/temp_home.hpp"
#include "vocabulary/analysis_store.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::testing {
namespace {

using namespace vocabulary;
using namespace card_content;

// Each test queues cards, scripts the model's replies, runs the worker and compares three records:
// the events emitted, the card rows afterwards and the requests the model received. A pass takes
// pending cards one at a time and returns a pause that tells why it ended. Replies are used up in
// order, and the last one serves for further requests, so a script may be shorter than the queue.
// Cards and script must be in place before the pass starts. The last test swaps the scripted model
// for the real provider path against a local fake server.
const std::string kGood = R"({"entryKind":"word","lemma":"word","upos":"NOUN"})";

class AnalysisWorkerTest : public CardStoreTest {
  protected:
    // The base set-up runs first because `pool` is copied into `deps` here. Tests may still
    // replace the model, the emit callback or the stop check in `deps` before they start a pass.
    void SetUp() override {
        CardStoreTest::SetUp();
        video = add_video();
        add_cue(video, "A word here.");
        model = std::make_shared<ScriptedModel>();
        deps.pool = pool;
        deps.model = model;
        deps.emit = [this](const std::string& id, std::string_view state) {
            events.push_back(id + ":" + std::string(state));
        };
    }
    // A card without a row reads as "<gone>", so a lost card shows up as a plain mismatch in the
    // comparison.
    std::string state(const std::string& id) {
        return text("SELECT analysis_state FROM vocab_cards WHERE card_id = '" + id + "'")
            .value_or("<gone>");
    }
    std::int64_t video = 0;
    std::shared_ptr<ScriptedModel> model;
    AnalysisWorkerDeps deps;
    // One "id:state" text per emitted event, in order of emission, so the tests can check the
    // sequence as well as the final states.
    std::vector<std::string> events;
};

TEST_F(AnalysisWorkerTest, PendingCardsBecomeProposalsOrFailures) {
    card("a", video, "word");
    card("b", video, "other");
    model->steps = {ScriptedModel::answer(kGood), std::string("model down")};
    const auto pause = run_analysis_pass(deps);
    EXPECT_EQ(pause.kind, PauseKind::Empty);
    EXPECT_EQ(events, (std::vector<std::string>{"a:proposed", "b:failed"}));
    EXPECT_EQ(state("a"), "proposed");
    // The stored proposal is not the raw reply: `kGood` leaves out both feature objects, and they
    // are written as empty ones.
    EXPECT_EQ(
        text("SELECT proposed_analysis FROM vocab_cards WHERE card_id = 'a'"),
        R"({"entryKind":"word","lemma":"word","upos":"NOUN","lexicalFeatures":{},"occurrenceFeatures":{}})");
    EXPECT_EQ(text("SELECT analysis_error FROM vocab_cards WHERE card_id = 'b'"), "model down");
    EXPECT_FLOAT_EQ(model->recorded().front().options.temperature, 0.4f);
}

TEST_F(AnalysisWorkerTest, ThreeFailuresInARowGoBackToTheQueueAndPause) {
    for (const char* id : {"a", "b", "c", "d"}) card(id, video, id);
    // A thrown exception counts as a failure just like a returned error; otherwise the streak
    // would break at b and the pass would go on to d.
    model->steps = {std::string("e1"), Thrown{}, std::string("e3")};
    const auto pause = run_analysis_pass(deps);
    EXPECT_EQ(pause_text(pause), "TooManyFailures");
    // Each failure is announced when it happens. Only after the third do the same cards go back to
    // pending, in the same order, which takes three more events.
    EXPECT_EQ(events, (std::vector<std::string>{"a:failed", "b:failed", "c:failed", "a:pending",
                                                "b:pending", "c:pending"}));
    // Card d is never sent to the model, so it stays pending without an event of its own.
    EXPECT_EQ(model->recorded().size(), 3u);
    EXPECT_EQ(text("SELECT group_concat(analysis_state) FROM (SELECT analysis_state FROM "
                   "vocab_cards ORDER BY card_id)"),
              "pending,pending,pending,pending");
}

TEST_F(AnalysisWorkerTest, ASuccessClearsTheFailureCount) {
    for (const char* id : {"a", "b", "c", "d", "e"}) card(id, video, id);
    // The count of failures in a row goes 1, 2, back to 0 at the good answer, then 1 and 2 for d
    // and e, where e gets the last step again. It never reaches three, so the pass runs to the end
    // of the queue.
    model->steps = {std::string("x"), std::string("x"), ScriptedModel::answer(kGood),
                    std::string("x")};
    EXPECT_EQ(run_analysis_pass(deps).kind, PauseKind::Empty);
    EXPECT_EQ(text("SELECT group_concat(analysis_state) FROM (SELECT analysis_state FROM "
                   "vocab_cards ORDER BY card_id)"),
              "failed,failed,proposed,failed,failed");
}

TEST_F(AnalysisWorkerTest, AnEndingProgramStopsThePassBeforeTheNextCard) {
    card("a", video, "word");
    card("b", video, "other");
    model->steps = {ScriptedModel::answer(kGood)};
    // Turns true once a's event is out. Card a is therefore finished, b is not started, and the
    // pause is `Empty` although a card is still pending.
    deps.stopping = [this] { return !events.empty(); };
    EXPECT_EQ(run_analysis_pass(deps).kind, PauseKind::Empty);
    EXPECT_EQ(events, std::vector<std::string>{"a:proposed"});
    EXPECT_EQ(state("b"), "pending");
}

TEST_F(AnalysisWorkerTest, NoProviderLeavesTheCardPendingAndSaysWhy) {
    card("a", video, "word");
    model->provider_error = "No API key set for openai. Add it in Settings → AI Providers.";
    const auto pause = run_analysis_pass(deps);
    EXPECT_EQ(pause_text(pause),
              "NoProvider(\"No API key set for openai. Add it in Settings → AI Providers.\")");
    // A missing provider is not a failed try: the state stays pending and only the reason is
    // stored. Storing a new reason is what causes the event.
    EXPECT_EQ(state("a"), "pending");
    EXPECT_EQ(text("SELECT analysis_error FROM vocab_cards WHERE card_id = 'a'"),
              *model->provider_error);
    EXPECT_EQ(events, std::vector<std::string>{"a:pending"});
    // The provider is checked before a request is made, so the model sees none.
    EXPECT_TRUE(model->recorded().empty());
    // The same reason again changes nothing and tells nobody.
    EXPECT_EQ(run_analysis_pass(deps).kind, PauseKind::NoProvider);
    EXPECT_EQ(events.size(), 1u);
}

// A model that goes away while a card is analysed: the card waits as above, no failed try.
TEST_F(AnalysisWorkerTest, AModelGoneDuringTheAnalysisLeavesTheCardWaiting) {
    card("a", video, "word");
    // Here the provider check passes and the request itself returns this text. The text decides
    // the outcome: "model down" in the first test marks the card failed, while this one leaves it
    // pending and ends the pass.
    model->steps = {std::string(llm::kNoModelSetUp)};
    EXPECT_EQ(run_analysis_pass(deps).kind, PauseKind::NoProvider);
    EXPECT_EQ(state("a"), "pending");
    EXPECT_EQ(text("SELECT analysis_error FROM vocab_cards WHERE card_id = 'a'"),
              llm::kNoModelSetUp);
}

// Cards made before any model is set up wait however many passes go by; cards that failed for
// want of a model earlier go back to the queue once one is usable, and are analysed with the
// rest. A failure for another cause stays.
TEST_F(AnalysisWorkerTest, CardsWaitForAModelAndResumeWhenOneIsSetUp) {
    card("a", video, "word");
    card("b", video, "other");
    // Three cards that have already failed: the first two for want of a model or key, the third
    // for another cause. Only the first two may return to the queue.
    for (const auto& [id, reason] :
         {std::pair{"old", std::string(llm::kNoModelSetUp)},
          std::pair{"keyless", std::string("No API key set for openai. Add it in Settings.")},
          std::pair{"down", std::string("model down")}}) {
        card(id, video, id);
        ASSERT_TRUE(
            db().execute("UPDATE vocab_cards SET analysis_state = 'failed', "
                         "analysis_error = ?1 WHERE card_id = ?2",
                         reason, std::string(id)));
    }
    model->provider_error = llm::kNoModelSetUp;
    // One answer is enough for all four cards analysed later, since the last step repeats.
    model->steps = {ScriptedModel::answer(kGood)};
    int passes = 0;
    // Runs after each pass in place of the wait. Passes 1 and 4 must look the same: two events in
    // total, no requests, and the old failures untouched while no model is usable.
    auto after = [&](int pass) {
        switch (pass) {
            case 1:
            case 4:
                EXPECT_EQ(state("a"), "pending");
                EXPECT_EQ(state("old"), "failed");
                EXPECT_EQ(text("SELECT analysis_error FROM vocab_cards WHERE card_id = 'b'"),
                          llm::kNoModelSetUp);
                EXPECT_EQ(events, (std::vector<std::string>{"a:pending", "b:pending"}));
                EXPECT_TRUE(model->recorded().empty());
                // Cleared only after the checks of pass 4, so pass 5 is the first to find a
                // provider and does all the work.
                if (pass == 4) model->provider_error.reset();  // the learner sets one up
                break;
        }
    };
    // The second argument stands in for the wait between passes and the third ends the loop, so
    // five passes run without real waiting.
    run_analysis_worker(
        deps, [&] { after(++passes); }, [&] { return passes >= 5; });
    for (const char* id : {"a", "b", "old", "keyless"}) EXPECT_EQ(state(id), "proposed") << id;
    EXPECT_EQ(state("down"), "failed");
    // A reason stored while a card waited must be cleared once it has a proposal.
    EXPECT_EQ(text("SELECT count(*) FROM vocab_cards WHERE analysis_state = 'proposed' AND "
                   "analysis_error IS NOT NULL"),
              "0");
    // One request each for a, b, old and keyless; down is not tried again.
    EXPECT_EQ(model->recorded().size(), 4u);
}

// The wait between passes is a minute; a development build takes a shorter one from
// VELLUMORA_ANALYSIS_WAIT_MS, within 1 ms to that minute.
TEST(AnalysisWorkerWait, ADevelopmentBuildTakesItFromTheEnvironment) {
    using std::chrono::milliseconds;
    // Both ends of the range, 1 and 60000, are accepted. Numbers outside it, and text such as "5s"
    // that only starts with a number, give the full minute instead of being clamped or partly
    // read.
    const std::pair<const char*, milliseconds> cases[] = {
        {nullptr, milliseconds(60'000)}, {"250", milliseconds(250)},
        {"1", milliseconds(1)},          {"60000", milliseconds(60'000)},
        {"0", milliseconds(60'000)},     {"60001", milliseconds(60'000)},
        {"-5", milliseconds(60'000)},    {"5s", milliseconds(60'000)},
        {"", milliseconds(60'000)},
    };
    for (const auto& [value, wait] : cases) {
        ScopedEnv env("VELLUMORA_ANALYSIS_WAIT_MS",
                      value ? std::optional<std::string>(value) : std::nullopt);
        EXPECT_EQ(analysis_idle_wait(), wait) << (value ? value : "unset");
    }
}

TEST_F(AnalysisWorkerTest, ACardEditedDuringItsAnalysisIsAnalysedAgain) {
    card("a", video, "word");
    bool edited = false;
    model->steps = {ScriptedModel::answer(kGood)};
    deps.emit = [&](const std::string& id, std::string_view s) {
        events.push_back(id + ":" + std::string(s));
    };
    // The edit lands while the model is working on the first request.
    struct EditingModel final : AnalysisModel {
        std::shared_ptr<ScriptedModel> inner;
        std::function<void()> edit;
        Result<void> check_provider() override { return inner->check_provider(); }
        Result<ModelAnswer> chat(const std::vector<llm::WireMessage>& m,
                                 const llm::ChatRequestOptions& o) override {
            // `edit` is emptied before it is called, so it runs for the first request only. By
            // then the messages in `m` are already built from the old sentence, which makes the
            // coming answer stale.
            if (edit) std::exchange(edit, nullptr)();
            return inner->chat(m, o);
        }
    };
    auto editing = std::make_shared<EditingModel>();
    editing->inner = model;
    editing->edit = [&] {
        sql("UPDATE vocab_cards SET sentence = 'A word, edited.' WHERE card_id = 'a'");
        edited = true;
    };
    // The scripted model stays inside the wrapper, so `model->recorded()` still lists the
    // requests.
    deps.model = editing;
    EXPECT_EQ(run_analysis_pass(deps).kind, PauseKind::Empty);
    EXPECT_TRUE(edited);
    // The stale answer was dropped without an event; the new text was analysed in the same pass.
    EXPECT_EQ(events, std::vector<std::string>{"a:proposed"});
    // The first request carried the old sentence; the second must be built from the row as it
    // reads after the edit.
    ASSERT_EQ(model->recorded().size(), 2u);
    EXPECT_NE(model->recorded()[1].messages[0].content->find("Sentence: A word, edited."),
              std::string::npos);
}

TEST_F(AnalysisWorkerTest, WorksAgainstTheOpenAiCompatibleServer) {
    TempDir home_dir;
    // HOME points to the temporary folder before the active selection is written and the provider
    // is used.
    ScopedEnv home("HOME", home_dir.path().string());
    FakeLlmProvider fake;
    fake.on_chat({FakeLlmProvider::chat_answer(kGood)});
    // The base address of the fake server is part of the selection, which is how the provider's
    // requests reach it.
    ASSERT_TRUE(llm::write_active_selection(
        llm::ActiveSelection{"openai", "gpt-4.1-mini", fake.base_url()}));
    auto secrets = std::make_shared<platform::MemoryCredentialStore>();
    ASSERT_TRUE(secrets->write("provider_key_openai", "sk-test"));
    deps.model = provider_analysis_model(secrets, llm::ModelsFolder{home_dir.path() / "models"});

    card("a", video, "word");
    EXPECT_EQ(run_analysis_pass(deps).kind, PauseKind::Empty);
    EXPECT_EQ(events, std::vector<std::string>{"a:proposed"});
    const auto sent = fake.chat_requests();
    ASSERT_EQ(sent.size(), 1u);
    // The system message comes first and the short instruction second.
    EXPECT_EQ(sent[0].body["messages"][1]["content"], "Return the analysis as JSON.");
    EXPECT_EQ(sent[0].body["messages"][0]["role"], "system");
}

}  // namespace
}  // namespace vellumora::testing
