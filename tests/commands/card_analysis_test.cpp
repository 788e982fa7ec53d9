// The card analysis commands through the headless host on a real database file: extraction to a
// card, the review and retry of its analysis, merging, and the non-word command's empty call.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/sentence_spawner.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Takes the place of the sentence spawner and notes the ids of the cards it is asked about, so the
// test can count the requests without any sentence being generated. Requests through the second
// method are ignored and leave no trace in `ids`.
class Spawns final : public vocabulary::CardSentenceSpawner {
  public:
    void spawn_card_sentence(const vocabulary::VocabCard& card) override {
        ids.push_back(card.card_id);
    }
    void spawn_card_sentence_task(const std::string&, const std::string&, const std::string&,
                                  const std::string&) override {}
    std::vector<std::string> ids;
};

class CardAnalysisCommands : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // The base SetUp has to run first, since `host` is used here. The object is registered
        // under its interface type, the one named in the template argument, while the fixture
        // keeps its own pointer to read the ids later.
        host->app().states().manage<vocabulary::CardSentenceSpawner>(spawns);
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn);
        // The tests refer to these rows as videoId 1 and subtitleId 1, so they must be the first
        // rows in their tables. The doubled quote is SQL's way to write the apostrophe in "Don't".
        ASSERT_TRUE((*conn)->exec(
            "INSERT INTO videos (path, title, study_lang) VALUES ('/m/a.mp4', 'Lesson', 'en');"
            "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (1, 1, 2, "
            "'Don''t give up now.')"));
    }
    std::shared_ptr<Spawns> spawns = std::make_shared<Spawns>();
};

TEST_F(CardAnalysisCommands, FromAnExtractedCandidateToAConfirmedCard) {
    const json cues =
        json::array({{{"number", 1}, {"subtitleId", 1}, {"text", "Don't give up now."}}});
    const std::string raw =
        R"({"items":[{"kind":"expression","cue":1,"surface":"give up","lemma":"give up","upos":"VERB","meaning":"stop trying","explanation":"To stop.","expressionType":"phrasal_verb"}]})";
    const auto v = ok("vocab_extract_validate", {{"lang", "en"}, {"raw", raw}, {"cues", cues}});
    ASSERT_EQ(v["candidates"].size(), 1u);
    const auto c = v["candidates"][0];
    // The key joins kind, expression and part of speech with bars. It is passed back below as
    // candKey to say which saved candidate becomes a card.
    EXPECT_EQ(c["key"], "expression|give up|VERB");
    EXPECT_EQ(ok("vocab_extract_save", {{"videoId", 1},
                                        {"lang", "en"},
                                        {"explainLang", "en"},
                                        {"cues", cues},
                                        {"candidates", v["candidates"]}}),
              nullptr);

    const json add = {{"videoId", 1},
                      {"explainLang", "en"},
                      {"candKey", c["key"]},
                      {"occurrence", c["occurrences"][0]},
                      {"analysis", c["analysis"]},
                      {"cardTypeId", nullptr},
                      {"deckId", nullptr},
                      {"spawnExtras", true}};
    const auto made = ok("vocab_add_extracted", add);
    EXPECT_EQ(made["created"], true);
    // The same call again finds the existing card and makes no second one. The check of `ids` that
    // follows shows that the repeat asked for no further sentence either.
    EXPECT_EQ(ok("vocab_add_extracted", add)["created"], false);
    EXPECT_EQ(spawns->ids, std::vector<std::string>{made["cardId"].get<std::string>()});
    const std::string id = made["cardId"];
    // Loading the extraction again shows the candidate linked to the card made from it.
    EXPECT_EQ(ok("vocab_extract_load", {{"videoId", 1}, {"explainLang", "en"}})[0]["addedCardId"],
              id);

    EXPECT_EQ(ok("vocab_analysis_get", {{"cardId", id}})["state"], "proposed");
    // The unknown decision is refused and changes nothing: the card can still be confirmed by the
    // next call, which counts 1.
    EXPECT_EQ(error("vocab_analysis_confirm",
                    {{"cardId", id}, {"analysis", c["analysis"]}, {"decision", "attach"}}),
              "unknown decision: attach");
    EXPECT_EQ(ok("vocab_analysis_confirm_many", {{"cardIds", json::array({id})}}),
              (json{{"confirmed", 1}, {"skipped", json::array()}, {"toMerge", 0}}));
    // The card is confirmed by now, so rejecting it counts 0.
    EXPECT_EQ(ok("vocab_analysis_reject", {{"cardIds", json::array({id})}}), 0);

    auto& wake = host->app().state<vocabulary::AnalysisWake>();
    // Neither confirming nor rejecting has raised the wake signal, so the one seen after the retry
    // comes from the retry.
    EXPECT_FALSE(wake.try_take());
    EXPECT_EQ(ok("vocab_analysis_retry", {{"cardIds", json::array({id})}}), 1);
    EXPECT_TRUE(wake.try_take());
    // The card has already been sent back once and "nope" is no card, so nothing is counted. The
    // signal is raised all the same, so a count of 0 does not mean that no wake follows.
    EXPECT_EQ(ok("vocab_analysis_retry", {{"cardIds", json::array({id, "nope"})}}), 0);
    EXPECT_TRUE(wake.try_take());
}

TEST_F(CardAnalysisCommands, MergeAndNonwordArguments) {
    EXPECT_EQ(ok("vocab_merge_groups"), json::array());
    EXPECT_EQ(ok("vocab_merge_dismiss", {{"cardIds", json::array({"b", "a"})},
                                         {"lang", "en"},
                                         {"lemma", "run"},
                                         {"upos", "VERB"}}),
              nullptr);
    // A null entry is not accepted as a set of choices. The message is searched for a fragment, so
    // the wording around it may change without breaking the test.
    EXPECT_NE(
        error("vocab_merge_entries",
              {{"survivor", "a"}, {"others", json::array()}, {"choices", json::array({nullptr})}})
            .find("struct MergeChoices with 6 elements"),
        std::string::npos);
    // Without `choices` the arguments are accepted, and the call gets as far as looking up the
    // cards, which do not exist.
    EXPECT_EQ(error("vocab_merge_entries", {{"survivor", "a"}, {"others", json::array({"b"})}}),
              "Query returned no rows");
    EXPECT_EQ(ok("vocab_classify_nonwords", {{"lemmas", json::array()}}), json::array());
}

}  // namespace
}  // namespace vellumora::testing
