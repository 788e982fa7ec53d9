// Word extraction: the prompt, reading the model's reply into candidates, the store of candidates
// and analysed cues, and the card made from a candidate.

#include "card_content/extraction.hpp"

#include <gtest/gtest.h>

#include "card_content/extraction_store.hpp"
#include "core/json_writer.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::testing {
namespace {

using namespace vocabulary;
using namespace card_content;

// Follows word extraction from the prompt, through the model's reply, to a card. This helper
// writes one item as the model would, with a fixed tag and meaning, and the tests join such items
// into replies. A reply is split into items; each is then placed in a cue, checked and merged by
// key into a candidate. Candidates are saved for a video and study language, and one of them can
// be turned into a card. The fixture's two cues both hold "run", once inside "rerun" as well, so
// placing and merging have something to decide.
std::string item(int cue, const std::string& surface, const std::string& lemma,
                 const std::string& extra = "") {
    // Values are pasted in without escaping, so they must not contain quotes. The extra text lands
    // just before the closing brace and has to bring its own leading comma.
    return R"({"kind":"word","cue":)" + std::to_string(cue) + R"(,"surface":")" + surface +
           R"(","lemma":")" + lemma +
           R"(","upos":"VERB","meaning":"to move fast","explanation":"Go quickly.")" + extra + "}";
}

class ExtractionTest : public CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        video = add_video();
        cue1 = add_cue(video, "They run every day.");
        cue2 = add_cue(video, "Don't rerun it, just Run!");
        // The numbers 1 and 2 are what the model cites and are separate from the database ids
        // beside them. The texts must equal the stored subtitles, because a cue whose text differs
        // later counts as edited.
        cues = {{1, cue1, "They run every day."}, {2, cue2, "Don't rerun it, just Run!"}};
    }
    // A failure is recorded with the raw reply and an empty result is returned, so the calling
    // test carries on to its own checks.
    ExtractValidation validate(const std::string& raw) {
        auto v = validate_extraction(pool, "en", raw, cues);
        EXPECT_TRUE(v) << v.error().text() << "\n" << raw;
        return v.value_or(ExtractValidation{});
    }
    std::int64_t video = 0, cue1 = 0, cue2 = 0;
    std::vector<ExtractCue> cues;
};

TEST(ExtractionPrompt, FillsLanguageLevelAndExplanationSlots) {
    // An empty level does not leave a gap in the prompt: it is written as unknown, with an
    // intermediate learner assumed.
    const auto p = extraction_prompt("en", "en", "");
    EXPECT_NE(p.find("Learner level (CEFR): unknown (assume an intermediate learner).\n"),
              std::string::npos);
    EXPECT_NE(p.find("written in simple English."), std::string::npos);
    EXPECT_NE(p.find("short sentences in simple English, pitched"), std::string::npos);
    EXPECT_NE(p.find("\n  Number: Sing, Plur\n"), std::string::npos);
    // With these languages the explanation is asked for in "the study language" instead of simple
    // English, and the level is inserted as given, without changing its case.
    const auto other = extraction_prompt("es", "pt", "b2");
    EXPECT_NE(other.find("a learner of Spanish find"), std::string::npos);
    EXPECT_NE(other.find("written in the study language."), std::string::npos);
    EXPECT_NE(other.find("Learner level (CEFR): b2."), std::string::npos);
}

TEST(LocateSurface, TrimsPunctuationIgnoresCaseAndKeepsWordBounds) {
    struct Case {
        std::string line, surface;
        bool no_spaces;
        // Start and end of the match, end excluded, counted in characters and not in bytes;
        // nullopt when the word is not there.
        std::optional<std::pair<std::size_t, std::size_t>> at;
    };
    // "Dog," loses its comma and matches 4 to 7 despite the capital. "run" inside "rerun" is
    // passed over, so the third line matches at 16. The Japanese word has letters on both sides
    // and is found only because the flag lifts the word bounds; it sits at 2 to 3 although each
    // character before it takes three bytes.
    const Case cases[] = {
        {"The dog barks.", "Dog,", false, std::pair<std::size_t, std::size_t>{4, 7}},
        {"Don't rerun it", "run", false, std::nullopt},
        {"Don't rerun it, run", "run", false, std::pair<std::size_t, std::size_t>{16, 19}},
        {"私は猫が好き", "猫", true, std::pair<std::size_t, std::size_t>{2, 3}},
        {"anything", "!!", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locate_item_surface(c.line, c.surface, c.no_spaces), c.at) << c.line;
    }
}

TEST_F(ExtractionTest, ReplyShapesThatGiveItemsAndThoseThatDoNot) {
    const std::string two = item(1, "run", "run") + "," + item(2, "Run!", "run");
    struct Case {
        std::string raw;
        std::size_t items;  // npos: unusable
    };
    // An empty list is a valid result with zero items, unlike a reply that yields nothing usable.
    // The list inside the think block is ignored, or the second case would give 0. In a reply that
    // was cut off, the complete items are kept: two survive when the third is cut, but a cut in
    // the first leaves none and is an error.
    const Case cases[] = {
        {"```json\n{\"items\":[" + two + "]}\n```", 2},
        {"<think>{\"items\":[]}</think>Here: {\"items\":[" + two + "]} done", 2},
        {"[" + two + "]", 2},
        {"{\"items\": []}", 0},
        {"{\"items\":[" + two + "," + item(1, "day", "day").substr(0, 30), 2},  // cut in the third
        {"{\"items\":[" + item(1, "run", "run").substr(0, 20), std::string::npos},
    };
    for (const auto& c : cases) {
        auto items = extraction_items(c.raw);
        if (c.items == std::string::npos) {
            ASSERT_FALSE(items) << c.raw;
            EXPECT_EQ(items.error().text(), "unusable extraction response");
        } else {
            ASSERT_TRUE(items) << items.error().text() << "\n" << c.raw;
            EXPECT_EQ(items->size(), c.items) << c.raw;
        }
    }
}

TEST_F(ExtractionTest, ItemsArePlacedMergedByKeyAndChecked) {
    // Six items go in and one candidate comes out. "Run" and "run" as lemma give the same key, so
    // the first three items merge; the other three are rejected and only counted.
    const auto v = validate(
        "{\"items\":[" + item(1, "run", "Run") + "," + item(9, "just Run!", "run") + "," +
        item(1, "run", "run") + "," + item(1, "fly", "fly") + "," +
        R"({"kind":"word","cue":1,"surface":"day","lemma":"day","upos":"noun","meaning":"x"})" +
        "," + R"({"kind":"word","cue":1,"surface":"every","meaning":" "})" + "]}");
    ASSERT_EQ(v.candidates.size(), 1u);
    const auto& c = v.candidates.front();
    EXPECT_EQ(c.key, "word|run|VERB");
    // Cue 9 does not exist: the item goes to the other cue that holds its word; the same item
    // twice in one place adds nothing.
    ASSERT_EQ(c.occurrences.size(), 2u);
    EXPECT_EQ(c.occurrences[1].subtitle_id, cue2);
    EXPECT_EQ(c.occurrences[1].surface, "just Run");
    // Character 16 is the "j" of "just"; the surface is stored without the exclamation mark the
    // model had included.
    EXPECT_EQ(c.occurrences[1].start, 16u);
    EXPECT_EQ(v.unlocated, 1u);  // "fly"
    EXPECT_EQ(v.invalid, 2u);    // lower-case tag, blank meaning
    // The store holds no cards in this test, so there is nothing to match.
    EXPECT_FALSE(c.deck);
}

TEST_F(ExtractionTest, CertaintyAndExpressionTypeRules) {
    // An unsure item with a blank note gets a standard one, while a note on an item marked sure is
    // dropped. The expression type is kept for the expression and dropped for the word "They".
    const auto v = validate(
        "{\"items\":[" +
        item(1, "run", "run",
             R"(,"certainty":"unsure","uncertaintyNote":"  ","expressionType":"idiom")") +
        "," +
        R"({"kind":"expression","cue":1,"surface":"every day","lemma":"every day","upos":"ADV","meaning":"daily","expressionType":"fixed_phrase","certainty":"sure","uncertaintyNote":"hmm"})" +
        "," +
        R"({"kind":"word","cue":1,"surface":"They","lemma":"they","upos":"PRON","meaning":"them","expressionType":"idiom"})" +
        "]}");
    ASSERT_EQ(v.candidates.size(), 3u);
    EXPECT_TRUE(v.candidates[0].unsure);
    EXPECT_EQ(v.candidates[0].analysis.uncertainty, "The model marked this as uncertain.");
    EXPECT_EQ(v.candidates[1].expression_type, "fixed_phrase");
    EXPECT_FALSE(v.candidates[1].analysis.uncertainty);
    EXPECT_FALSE(v.candidates[2].expression_type);
}

TEST_F(ExtractionTest, DeckMatchFindsTheEntryOrAWordCard) {
    card("entry", video, "run", cue1);
    // Lemma and tag are what the key is matched on, so this card can be recognised as the same
    // entry. The second card gets no analysis and can match by its word alone, which gives the
    // weaker "maybe".
    sql("UPDATE vocab_cards SET analyzed_at = 1, lemma = 'run', upos = 'VERB' WHERE card_id = "
        "'entry'");
    card("word", video, "day", cue1);
    // The first two items share a key and become one candidate. It matches the card through its
    // lemma, even though its first surface is "rerun".
    const auto v = validate(
        "{\"items\":[" + item(2, "rerun", "run") + "," + item(1, "run", "run") + "," +
        R"({"kind":"word","cue":1,"surface":"day","lemma":"day","upos":"NOUN","meaning":"d"})" +
        "]}");
    ASSERT_EQ(v.candidates.size(), 2u);
    ASSERT_TRUE(v.candidates[0].deck);
    EXPECT_EQ(std::get<DeckInDeck>(*v.candidates[0].deck).card_id, "entry");
    ASSERT_TRUE(v.candidates[1].deck);
    EXPECT_EQ(std::get<DeckMaybe>(*v.candidates[1].deck).target_word, "day");
}

TEST_F(ExtractionTest, SavedCandidatesMergeAndFollowTheirCues) {
    const auto v = validate("{\"items\":[" + item(1, "run", "run") + "]}");
    ASSERT_EQ(v.candidates.size(), 1u);
    auto first = v.candidates.front();
    ASSERT_TRUE(save_extraction_candidates(pool, video, "en", "en", {first}));
    // A recognisable time, so that a second save replacing the row instead of merging into it
    // would show.
    sql("UPDATE vocab_extraction_candidates SET created_at = 7");

    auto again = first;
    // Differs from the stored meaning, which has to win; the load below still gives "to move
    // fast".
    again.meaning = "changed";
    again.occurrences.front().surface = "RUN";  // same cue and start: the stored one stays
    again.occurrences.push_back(Occurrence{cue2, 21, 24, "Run", "Don't rerun it, just Run!"});
    // Unlike the meaning, the deck match is taken from the later save, as the check after loading
    // shows.
    again.deck = DeckMaybe{"c1", "run"};
    ASSERT_TRUE(save_extraction_candidates(pool, video, "en", "en", {again}));

    // Still one row, and it has kept its creation time.
    EXPECT_EQ(text("SELECT count(*) || ' ' || created_at FROM vocab_extraction_candidates"), "1 7");
    auto loaded = load_extraction_candidates(pool, video, "en");
    ASSERT_TRUE(loaded) << loaded.error().text();
    ASSERT_EQ(loaded->size(), 1u);
    const auto& c = loaded->front().candidate;
    EXPECT_EQ(c.meaning, "to move fast");
    ASSERT_EQ(c.occurrences.size(), 2u);
    EXPECT_EQ(c.occurrences[0].surface, "run");
    EXPECT_TRUE(c.deck && std::holds_alternative<DeckMaybe>(*c.deck));
    // Candidates belong to a study language, so another one finds none for the same video.
    EXPECT_TRUE(load_extraction_candidates(pool, video, "fr")->empty());

    // An edited cue drops its occurrences and its analysed mark; restoring it brings both back.
    ASSERT_TRUE(save_extraction_cues(pool, video, "en", cues));
    // Only the subtitle changes here. Nothing is deleted from the saved data; loading compares the
    // texts and leaves out what no longer fits, which is why restoring the text is enough.
    sql("UPDATE subtitles SET text = 'Edited.' WHERE id = " + std::to_string(cue2));
    EXPECT_EQ(load_extraction_candidates(pool, video, "en")->front().candidate.occurrences.size(),
              1u);
    EXPECT_EQ(*analyzed_cue_ids(pool, video, "en"), std::vector<std::int64_t>{cue1});
    // The doubled apostrophe is SQL escaping. The restored text must be exactly the saved one for
    // the cue to count again.
    sql("UPDATE subtitles SET text = 'Don''t rerun it, just Run!' WHERE id = " +
        std::to_string(cue2));
    EXPECT_EQ(analyzed_cue_ids(pool, video, "en")->size(), 2u);
}

TEST_F(ExtractionTest, AddedCandidateBecomesAProposedCardOnce) {
    const auto v = validate("{\"items\":[" + item(1, "run", "run") + "]}");
    const auto& c = v.candidates.front();
    // The candidate has to be saved first, so that there is a row in which the new card's id can
    // be recorded.
    ASSERT_TRUE(save_extraction_candidates(pool, video, "en", "en", {c}));
    auto made = add_extracted_card(pool, video, "en", c.key, c.occurrences.front(), c.analysis,
                                   std::nullopt, std::nullopt, wake);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_TRUE(made->created);
    EXPECT_EQ(text("SELECT analysis_state FROM vocab_cards"), "proposed");
    EXPECT_EQ(text("SELECT added_card_id FROM vocab_extraction_candidates"), made->card_id);

    // A marker in place of the real id, which shows whether adding again would overwrite the link.
    sql("UPDATE vocab_extraction_candidates SET added_card_id = 'first'");
    auto again = add_extracted_card(pool, video, "en", c.key, c.occurrences.front(), c.analysis,
                                    std::nullopt, std::nullopt, wake);
    ASSERT_TRUE(again) << again.error().text();
    // The second call succeeds and returns the existing card, and the link recorded earlier is
    // left as it was.
    EXPECT_FALSE(again->created);
    EXPECT_EQ(again->card_id, made->card_id);
    EXPECT_EQ(text("SELECT added_card_id FROM vocab_extraction_candidates"), "first");
}

TEST(CandidateRecord, OptionalKeysAndArrayForm) {
    const std::string analysis = R"({"entryKind":"word","lemma":"run","upos":"VERB"})";
    // Expression type and deck are left out. Reading accepts that, but writing always puts both in
    // as null, with deck as the last key.
    auto bare = parse_candidate(
        R"({"key":"k","analysis":)" + analysis +
        R"(,"citation":"run","meaning":"m","explanation":"e","unsure":false,"occurrences":[]})");
    ASSERT_TRUE(bare) << bare.error().text();
    auto text = serialize_candidate(*bare);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("expressionType":null)"), std::string::npos);
    EXPECT_NE(text->find(R"("deck":null})"), std::string::npos);

    // In array form the position names the field, so all nine values are needed. Without the final
    // null for the deck it is refused, although the object form may omit that key.
    EXPECT_TRUE(parse_candidate(R"(["k",)" + analysis + R"(,"run",null,"m","e",true,[],null])"));
    EXPECT_FALSE(parse_candidate(R"(["k",)" + analysis + R"(,"run",null,"m","e",true,[]])"));
    // The unsure flag is missing here, and unlike the two optional keys it is required.
    EXPECT_FALSE(
        parse_candidate(R"({"key":"k","analysis":)" + analysis +
                        R"(,"citation":"run","meaning":"m","explanation":"e","occurrences":[]})"));

    // The kind comes last, so the reader cannot rely on seeing it before the other keys.
    auto deck =
        read_deck_match(Json::parse(R"({"cardId":"c","citation":"la casa","kind":"inDeck"})"));
    ASSERT_TRUE(deck) << deck.error().text();
    EXPECT_EQ(std::get<DeckInDeck>(*deck).citation, "la casa");
    // The kind is case-sensitive, and the next check shows that its fields must fit it: an inDeck
    // match needs a citation, and a target word does not replace it.
    EXPECT_FALSE(read_deck_match(Json::parse(R"({"kind":"InDeck","cardId":"c","citation":"x"})")));
    EXPECT_FALSE(
        read_deck_match(Json::parse(R"({"kind":"inDeck","cardId":"c","targetWord":"x"})")));

    // The array holds the cue number, the subtitle id and the line, in that order.
    auto cue = read_extract_cue(Json::parse(R"([3, 812, "line"])"));
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->number, 3u);
    EXPECT_EQ(cue->subtitle_id, 812);
    // The number must fit an unsigned 32-bit value: -1 is below the range and 4294967296, which is
    // 2 to the power of 32, is one above it. Both are refused and not wrapped round.
    EXPECT_FALSE(read_extract_cue(Json::parse(R"([-1, 812, "line"])")));
    EXPECT_FALSE(read_extract_cue(Json::parse(R"([4294967296, 812, "line"])")));
}

}  // namespace
}  // namespace vellumora::testing
