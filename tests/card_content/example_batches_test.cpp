// The example-sentence batch through the host: queueing, the two-at-a-time task, the stop after
// three failures in a row, and the progress events.

#include "card_content/example_batches.hpp"

#include <gtest/gtest.h>

#include "content_fixture.hpp"
#include "support/wait.hpp"
#include "vocabulary/example_queue.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Runs the example-sentence batch through the host commands and observes it through progress
// events, the queue and the card rows. Five cards, c1 to c5, carry the words wc1 to wc5, so the
// scripted provider can tell from a request which card it is for. The batch goes on after its
// command has answered, so the tests wait for a last event with running false before they read the
// totals. They then compare the cards that left the queue with those that stay in it for a later
// resume.
class BatchTest : public CardContentTest {
  protected:
    void SetUp() override {
        CardContentTest::SetUp();
        video = add_video();
        for (const char* id : {"c1", "c2", "c3", "c4", "c5"}) {
            insert(make_card(id, video, std::string("w") + id, std::string("A w") + id + " here."));
        }
    }
    std::vector<json> progress() {
        std::vector<json> out;
        for (const auto& e : host->events()) {
            if (e.event == "vocab-example-batch-progress")
                out.push_back(json::parse(e.payload_json));
        }
        return out;
    }
    // False until a first event has arrived. It looks at the last event alone, so after one batch
    // it stays true until the next one reports.
    bool finished() {
        auto p = progress();
        return !p.empty() && !p.back()["running"].get<bool>();
    }
    // Cards that still lack an example, queued or not, whereas queued() lists just those waiting
    // for a batch.
    json queue() {
        return json::parse(answer("vocab_cards_missing_example", {{"videoId", video}}));
    }
    std::vector<std::string> queued() {
        auto q = vocabulary::example_queue_for_media(pool(), video);
        EXPECT_TRUE(q) << q.error().text();
        return q ? *q : std::vector<std::string>{};
    }
    std::int64_t video = 0;
};

TEST_F(BatchTest, ArgumentsAreChecked) {
    EXPECT_EQ(error("vocab_generate_examples_batch", {{"cardIds", json::array()}}),
              "no cards to generate");
    // One card of another video refuses the whole call; c1 is not queued either, as the empty
    // queue below shows.
    const auto other = add_video();
    insert(make_card("x", other, "wx", "A wx here."));
    EXPECT_EQ(error("vocab_generate_examples_batch", {{"cardIds", {"c1", "x"}}}),
              "all cards must belong to one media");
    EXPECT_TRUE(queued().empty());
    // Null stands for a media that has had no batch. Resuming an empty queue starts none, so no
    // event is sent.
    EXPECT_EQ(answer("vocab_example_batch_status", {{"mediaId", video}}), "null");
    EXPECT_EQ(answer("vocab_resume_example_queue", {{"mediaId", video}}),
              R"({"queued":0,"started":false})");
    EXPECT_TRUE(progress().empty());
}

TEST_F(BatchTest, ADrainedQueueEndsTheBatchWithoutError) {
    // Two requests may be open at once and arrive in either order, so the reply is built from the
    // prompt, not from a fixed sequence. The 14 is the length of the searched text up to and
    // including its opening quote; the word runs to the next quote, giving "Use [[wc1]]." for c1.
    fake.on_chat([](const RecordedRequest& r) {
        const auto body = json::parse(r.body);
        const std::string prompt = body["messages"][0]["content"];
        const auto at = prompt.find("Target word: \"") + 14;
        return FakeLlmProvider::chat_answer("Use [[" +
                                            prompt.substr(at, prompt.find('"', at) - at) + "]].");
    });
    // c2 is named twice: the command counts the three ids it was given, but the batch below has a
    // total of 2.
    EXPECT_EQ(answer("vocab_generate_examples_batch", {{"cardIds", {"c2", "c1", "c2"}}}),
              R"({"queued":3,"started":true})");
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    const auto last = progress().back();
    EXPECT_EQ(last, json({{"mediaId", video},
                          {"total", 2},
                          {"done", 2},
                          {"failed", 0},
                          {"running", false},
                          {"error", nullptr},
                          {"failedCardIds", json::array()}}));
    EXPECT_EQ(json::parse(answer("vocab_example_batch_status", {{"mediaId", video}})), last);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(text("SELECT generated_sentence FROM vocab_cards WHERE card_id = ?1", "c1"),
              "Use wc1.");
    EXPECT_EQ(queue(), json({"c3", "c4", "c5"}));
}

TEST_F(BatchTest, ThreeFailuresInARowStopTheBatchAndLeaveTheRestQueued) {
    // Every generation fails; the one of c4 is held until the batch has stopped.
    std::atomic<bool> held{false};
    // The flags are atomic because the provider's handler and the test use them while both are
    // running.
    std::atomic<bool> release{false};
    std::atomic<bool> answered{false};
    fake.on_chat([&](const RecordedRequest& r) {
        // With two slots, c1 and c2 go first and their failures make room for c3 and c4. Holding
        // c4 makes c3 the third failure in a row, so the batch stops before c5 starts.
        if (r.body.find("wc4") != std::string::npos) {
            held = true;
            wait_until([&] { return release.load(); });
            answered = true;
        }
        return FakeLlmProvider::chat_answer("");
    });
    EXPECT_EQ(
        answer("vocab_generate_examples_batch", {{"cardIds", {"c1", "c2", "c3", "c4", "c5"}}}),
        R"({"queued":5,"started":true})");
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    const auto last = progress().back();
    // The total keeps all five cards although c4 and c5 are counted neither as done nor as failed.
    EXPECT_EQ(last["total"], 5);
    EXPECT_EQ(last["done"], 0);
    EXPECT_EQ(last["failed"], 3);
    EXPECT_EQ(last["error"], "Empty sentence response");
    EXPECT_EQ(last["failedCardIds"].size(), 3u);
    // c4 was started after the second failure, but its request may still be on its way.
    ASSERT_TRUE(wait_until([&] { return held.load(); }));
    release = true;
    // The abandoned generation finishes without being counted; its card stays queued, and so
    // does the one never started.
    ASSERT_TRUE(wait_until([&] { return answered.load(); }));
    EXPECT_EQ(queued(), (std::vector<std::string>{"c4", "c5"}));
    EXPECT_EQ(progress().back(), last);

    // Resuming takes them up again.
    fake.on_chat({FakeLlmProvider::chat_answer("A [[wc4]] and [[wc5]].")});
    // The one scripted sentence contains both words, so it suits either card in any order.
    EXPECT_EQ(answer("vocab_resume_example_queue", {{"mediaId", video}}),
              R"({"queued":2,"started":true})");
    // finished() can still be true from the stopped batch, so the wait also asks for an empty
    // queue.
    ASSERT_TRUE(wait_until([&] { return finished() && queued().empty(); }));
    EXPECT_EQ(progress().back()["done"], 2);
}

TEST_F(BatchTest, AProviderThatCannotBeResolvedEndsTheBatchAtOnce) {
    select("openai", std::nullopt, fake.base_url());
    // The error comes back from the command itself and is also kept in the status. The card was
    // queued before that and stays there, ready to be resumed.
    EXPECT_EQ(error("vocab_generate_examples_batch", {{"cardIds", {"c1"}}}),
              "No model selected for openai.");
    const auto status = json::parse(answer("vocab_example_batch_status", {{"mediaId", video}}));
    EXPECT_EQ(status["running"], false);
    EXPECT_EQ(status["error"], "No model selected for openai.");
    EXPECT_EQ(queued(), (std::vector<std::string>{"c1"}));
}

}  // namespace
}  // namespace vellumora::testing
