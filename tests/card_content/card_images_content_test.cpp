// Card pictures: planning a brief, the text layer's rules, drawing through the image endpoint
// of a scripted provider with cancellation, and the picture record with its layer.

#include "card_content/card_image_brief.hpp"
#include "card_content/card_image_draw.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "content_fixture.hpp"
#include "core/base64.hpp"
#include "llm/endpoints.hpp"
#include "support/wait.hpp"
#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_media.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace voc = vocabulary;
using card_content::BriefTemplate;

// A complete input whose sentence form differs from its headword. The Korean case starts from a
// copy, so editing a field here can change both fixtures.
card_content::BriefInput give_up_input() {
    card_content::BriefInput in;
    in.lang = "en";
    in.headword = "give up";
    in.form_in_sentence = "gave up";
    in.definition = "To stop trying.";
    in.meaning_in_sentence = "She stopped.";
    in.sentence = "She gave up.";
    in.examples = {"He gave up."};
    return in;
}

TEST(BriefPrompt, MatchesTheTypedTexts) {
    EXPECT_EQ(card_content::build_brief_prompt(give_up_input(), BriefTemplate::Dialogue),
              prompt_fixture("brief_en.txt"));
    // Only four fields are replaced; the definition, the meaning and the example stay English in
    // the Korean fixture. This case also passes no template, so the two fixtures cover a requested
    // template and a free choice.
    auto ko = give_up_input();
    ko.lang = "ko";
    ko.headword = "포기하다";
    ko.form_in_sentence = "포기했다";
    ko.sentence = "그녀는 포기했다.";
    EXPECT_EQ(card_content::build_brief_prompt(ko, std::nullopt), prompt_fixture("brief_ko.txt"));
}

// Fills the bubbles and leaves every other field at its default. Texts are passed on untrimmed, so
// the rules under test see the blanks as written.
card_content::Layer bubbles(
    std::initializer_list<std::pair<card_content::Side, std::string>> list) {
    card_content::Layer l;
    for (const auto& [side, text] : list) l.bubbles.push_back({side, text});
    return l;
}

TEST(LayerRules, CountsSidesAndCaps) {
    using card_content::Side;
    // Repeats one Korean character that takes three bytes in UTF-8. korean(30) is 90 bytes long
    // and still passes a limit that korean(31) breaks, so the limit counts characters and not
    // bytes.
    auto korean = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += "가";
        return s;
    };
    struct Case {
        BriefTemplate t;
        card_content::Layer layer;
        std::string lang;
        bool ok;
    };
    card_content::Layer timeline;
    timeline.caption = "c";
    timeline.long_action = "l";
    // The same caption is refused for Korean and accepted for English, so the caption limit
    // depends on the language as the bubble limit does.
    card_content::Layer thought41;
    thought41.caption = korean(41);
    card_content::Layer sequence2;
    sequence2.panels = {{"", "a"}, {"", "b"}};
    card_content::Layer labels5;
    labels5.labels = {"a", "b", "c", "d", "e"};
    // In the second row " KO-kr" must be read as Korean in spite of its space, capitals and
    // region: under the English limit 31 characters would pass, as the third row shows. The three
    // Dialogue rows fail for a single bubble, for two bubbles on the same side and for a blank
    // text on the right.
    const Case cases[] = {
        {BriefTemplate::Moment, bubbles({{Side::Left, korean(30)}}), "ko", true},
        {BriefTemplate::Moment, bubbles({{Side::Left, korean(31)}}), " KO-kr", false},
        {BriefTemplate::Moment, bubbles({{Side::Left, korean(31)}}), "en", true},
        {BriefTemplate::Dialogue, bubbles({{Side::Left, "a"}}), "en", false},
        {BriefTemplate::Dialogue, bubbles({{Side::Left, "a"}, {Side::Left, "b"}}), "en", false},
        {BriefTemplate::Dialogue, bubbles({{Side::Left, "a"}, {Side::Right, "  "}}), "en", false},
        {BriefTemplate::Thought, thought41, "ko", false},
        {BriefTemplate::Thought, thought41, "en", true},
        {BriefTemplate::Timeline, timeline, "en", false},
        {BriefTemplate::Sequence, sequence2, "en", false},
        {BriefTemplate::Labelled, labels5, "en", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card_content::validate_layer(c.t, c.layer, c.lang).has_value(), c.ok)
            << card_content::template_name(c.t) << " " << c.lang;
    }

    // Only the template's fields are kept, trimmed; contrast drops the panels' tags.
    card_content::Layer contrast;
    contrast.panels = {{"tag", " left "}, {"tag", "right"}};
    contrast.focus = {" a ", "b"};
    contrast.bubble = "dropped";
    // The cleaned layer is in the result and the argument stays as it was, so callers have to go
    // on with the returned one.
    auto kept = card_content::validate_layer(BriefTemplate::Contrast, contrast, "en");
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(kept->panels[0].tag, "");
    EXPECT_EQ(kept->panels[0].caption, "left");
    EXPECT_EQ(kept->focus, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(kept->bubble, "");
}

TEST(BriefReplies, StatusStrategyAndTemplate) {
    // "Plan: " in front of the object is skipped. An ambiguous reply keeps only its trimmed
    // reason; the scene and the template are discarded although they were sent and the layer is
    // filled in.
    auto ambiguous = card_content::parse_brief_reply(
        R"(Plan: {"status":"ambiguous","reason":" Which bank? ","scene":"x","template":"moment",)"
        R"("layer":{"bubbles":[{"side":"left","text":"hi"}]}})",
        "en");
    ASSERT_TRUE(ambiguous) << ambiguous.error().text();
    EXPECT_EQ(ambiguous->reason, "Which bank?");
    EXPECT_EQ(ambiguous->scene, "");
    EXPECT_FALSE(ambiguous->template_kind);

    // A blank reason, an unknown status and a reply without JSON all end in the same error text,
    // so a caller cannot tell the causes apart.
    for (const char* bad : {R"({"status":"ambiguous","reason":" "})",
                            R"({"status":"ok","strategy":"Situation","scene":"s"})",
                            R"({"status":"ok","strategy":"action","scene":"  "})",
                            R"({"status":"fine"})", "no json"}) {
        auto r = card_content::parse_brief_reply(bad, "en");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "unusable brief");
    }

    // A dialogue with one bubble breaks the layer rules. The brief itself survives, but loses its
    // template and its layer together.
    const std::string one_bubble =
        R"({"status":"ok","strategy":"situation","scene":"Two friends.","avoid":[" a ",""],)"
        R"("template":"dialogue","layer":{"bubbles":[{"side":"left","text":"Coffee?"}]}})";
    auto brief = card_content::parse_brief_reply(one_bubble, "en");
    ASSERT_TRUE(brief);
    EXPECT_FALSE(brief->template_kind);
    EXPECT_FALSE(brief->layer);
    EXPECT_EQ(brief->avoid, (std::vector<std::string>{"a"}));
    // Losing the template matters only when the caller asked for one. Without a demand the brief
    // is still usable; with Dialogue demanded, the same brief becomes an error.
    EXPECT_TRUE(card_content::require_brief_template(*brief, std::nullopt));
    auto required = card_content::require_brief_template(*brief, BriefTemplate::Dialogue);
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error().text(), "template-unplannable");
}

TEST(ImagePrompt, StyleLayoutAndAvoidList) {
    // The avoid entries are trimmed and the blank one is left out before joining, so the three
    // inputs end up as "a; b".
    const auto plain = card_content::build_image_prompt(" A dog. ", {"  a ", "", " b"},
                                                        llm::ImageStyle::Photo, std::nullopt);
    EXPECT_TRUE(plain.starts_with("Style: natural, realistic photograph"));
    // The search text includes the blank lines between the sections, so their order and spacing
    // are checked along with the words.
    EXPECT_NE(plain.find("\n\nPicture: A dog.\n\nOne clear subject or moment, centered, "
                         "uncluttered background. Absolutely no text"),
              std::string::npos);
    EXPECT_TRUE(plain.ends_with("anywhere in the image.\nDo not show: a; b.")) << plain;
    const auto laid = card_content::build_image_prompt(
        "Two friends.", {" "}, llm::ImageStyle::Illustration, BriefTemplate::Thought);
    EXPECT_NE(laid.find("\n\nLayout: The person in the situation on the right;"),
              std::string::npos);
    // A template's layout takes the place of the general advice on one clear subject; having both
    // would give the image model conflicting instructions.
    EXPECT_EQ(laid.find("One clear subject"), std::string::npos);
    // The only avoid entry is blank, so the whole "Do not show" line is missing and the prompt
    // ends with the ban on text.
    EXPECT_TRUE(laid.ends_with("speech bubbles anywhere in the image."));
}

class PictureTest : public CardContentTest {
  protected:
    // The endpoint is pointed at the scripted provider so that drawing requests reach it. The card
    // has to be inserted before set_definition, because an UPDATE that matches no row changes
    // nothing and reports no error.
    void SetUp() override {
        CardContentTest::SetUp();
        llm::Endpoints e;
        e.openai = fake.base_url();
        llm::set_endpoints(e);
        video = add_video();
        insert(make_card("c1", video, "give up", "She gave up."));
        set_definition("To stop trying.");
    }
    // Rewrites the whole cached answer but varies only the definition, so a test can change the
    // card's content and later restore it exactly.
    void set_definition(const std::string& d) {
        voc::LlmAnswer a;
        a.definition = d;
        a.contextual_meaning = "She stopped.";
        a.example_sentences = {"He gave up."};
        exec("UPDATE vocab_cards SET cached_answer = ?1 WHERE card_id = 'c1'",
             *voc::llm_answer_to_json(a));
    }
    // The payload is the eight-byte PNG signature followed by a plain word, not a picture that
    // could be decoded. The delay lets a test keep the transfer open.
    static Reply png(std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
        // The extra pair of braces makes "data" an array holding one object; with one pair fewer
        // it would become the object itself.
        Reply r{200, json{{"data", {{{"b64_json", base64_encode(bytes)}}}}}.dump()};
        r.delay = delay;
        return r;
    }
    // A drawable brief with untidy values on purpose: spaces around "Coffee?" and a blank avoid
    // entry show whether the command cleans its input. It has one bubble on each side, as the
    // dialogue rules demand.
    static json dialogue_brief() {
        return json{{"status", "ok"},
                    {"strategy", "situation"},
                    {"scene", "Two friends talk."},
                    {"avoid", {"  a ", "", " b"}},
                    {"reason", ""},
                    {"template", "dialogue"},
                    {"layer",
                     {{"bubbles",
                       {{{"side", "left"}, {"text", " Coffee? "}},
                        {{"side", "right"}, {"text", "Sure."}}}}}}};
    }
    json draw(const json& brief, bool replace = false) {
        return json::parse(answer("vocab_card_image_draw",
                                  {{"cardId", "c1"}, {"brief", brief}, {"replace", replace}}));
    }
    std::int64_t video = 0;
};

TEST_F(PictureTest, PlanningABriefIsOneRequest) {
    replies({R"({"status":"ok","strategy":"action","scene":"A woman stops running.","avoid":[]})"});
    // A null template means a free choice. The plan had none, so the template and layer keys are
    // absent from the result and not null.
    EXPECT_EQ(
        json::parse(answer("vocab_card_image_brief", {{"cardId", "c1"}, {"template", nullptr}})),
        json({{"status", "ok"},
              {"strategy", "action"},
              {"scene", "A woman stops running."},
              {"avoid", json::array()},
              {"reason", ""}}));
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messages"][1]["content"], "Return the picture plan as JSON.");
    EXPECT_EQ(sent[0]["max_tokens"], 800);
    // The scripted plan has no template, so asking for "dialogue" ends in the error of
    // require_brief_template.
    EXPECT_EQ(error("vocab_card_image_brief", {{"cardId", "c1"}, {"template", "dialogue"}}),
              "template-unplannable");
    // Planning builds on the cached answer and does not generate one itself, so clearing the
    // column is enough to stop it.
    exec("UPDATE vocab_cards SET cached_answer = NULL WHERE card_id = 'c1'");
    EXPECT_EQ(error("vocab_card_image_brief", {{"cardId", "c1"}}), "no-answer");
}

TEST_F(PictureTest, DrawStoresThePictureAndItsRecord) {
    fake.on_images({png()});
    const auto drawn = draw(dialogue_brief());
    const std::string file = drawn["file"];
    EXPECT_TRUE(file.ends_with(".png"));
    EXPECT_TRUE(std::filesystem::exists(drawn["path"].get<std::string>()));
    EXPECT_EQ(drawn["info"]["provider"], "openai");
    EXPECT_EQ(drawn["info"]["style"], "illustration");
    EXPECT_EQ(drawn["info"]["stale"], false);
    // The brief is kept in its cleaned form: " Coffee? " was sent.
    EXPECT_EQ(drawn["info"]["brief"]["layer"]["bubbles"][0]["text"], "Coffee?");
    // The card's row holds the bare file name that the command returned, while the full location
    // is a separate field of the reply.
    EXPECT_EQ(text("SELECT media_file FROM vocab_cards WHERE card_id = ?1", "c1"), file);
    const auto sent = fake.requests("/v1/images/generations");
    ASSERT_EQ(sent.size(), 1u);
    const std::string prompt = sent[0].body["prompt"];
    EXPECT_NE(prompt.find("\n\nLayout: Two people in one everyday moment"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("\nDo not show: a; b.")) << prompt;

    // The card has media now: another drawing needs replace.
    EXPECT_EQ(error("vocab_card_image_draw",
                    {{"cardId", "c1"}, {"brief", dialogue_brief()}, {"replace", false}}),
              "has-media");

    // Stale follows the card's content; the layer can be replaced without drawing.
    set_definition("To quit.");
    EXPECT_EQ(json::parse(answer("vocab_card_image_info", {{"cardId", "c1"}}))["stale"], true);
    // Both edits are plain SQL, so no command could have marked the picture as outdated. Going
    // back to false shows that the flag is worked out from the content when the info is read.
    set_definition("To stop trying.");
    EXPECT_EQ(json::parse(answer("vocab_card_image_info", {{"cardId", "c1"}}))["stale"], false);
    // A dialogue layer has no caption, so this one has to vanish, and " Tea? " has to lose its
    // spaces.
    const json layer = {
        {"bubbles", {{{"side", "left"}, {"text", " Tea? "}}, {{"side", "right"}, {"text", "No."}}}},
        {"caption", "dropped"}};
    const auto updated =
        json::parse(answer("vocab_card_image_set_layer", {{"cardId", "c1"}, {"layer", layer}}));
    EXPECT_EQ(
        updated["brief"]["layer"],
        json({{"bubbles",
               {{{"side", "left"}, {"text", "Tea?"}}, {{"side", "right"}, {"text", "No."}}}}}));
    // There are two bubbles, but both are on the left: the edit is held to the same rule as a
    // layer in a brief.
    const json one_side = {
        {"bubbles", {{{"side", "left"}, {"text", "a"}}, {{"side", "left"}, {"text", "b"}}}}};
    EXPECT_EQ(error("vocab_card_image_set_layer", {{"cardId", "c1"}, {"layer", one_side}}),
              "invalid-layer");

    // The media replaced by something else: no picture record any more.
    exec(
        "UPDATE vocab_cards SET media_file = 'clip.mp4', media_kind = 'video' WHERE card_id = "
        "'c1'");
    // Asking for the info succeeds with a JSON null when there is no picture record, whereas
    // editing the layer in the same state is an error.
    EXPECT_EQ(answer("vocab_card_image_info", {{"cardId", "c1"}}), "null");
    EXPECT_EQ(error("vocab_card_image_set_layer", {{"cardId", "c1"}, {"layer", layer}}),
              "no-generated-image");
}

TEST_F(PictureTest, DrawRefusals) {
    // A picture without template has no layer to edit.
    fake.on_images({png()});
    // Only the template is removed. The brief still carries its bubbles, and the picture is drawn
    // regardless.
    auto plain = dialogue_brief();
    plain.erase("template");
    draw(plain);
    EXPECT_EQ(error("vocab_card_image_set_layer", {{"cardId", "c1"}, {"layer", json::object()}}),
              "no-template");

    auto ambiguous = dialogue_brief();
    ambiguous["status"] = "ambiguous";
    // The card already has media from the first drawing, so replace is true here and below to keep
    // "has-media" from being the answer instead.
    EXPECT_EQ(
        error("vocab_card_image_draw", {{"cardId", "c1"}, {"brief", ambiguous}, {"replace", true}}),
        "not-drawable");
    // The provider's moderation code is turned into a message for the user with the prefix
    // "refused: "; the provider's own "no" does not appear in it.
    fake.on_images(
        {FakeLlmProvider::error(400, R"({"error":{"code":"moderation_blocked","message":"no"}})")});
    EXPECT_EQ(error("vocab_card_image_draw",
                    {{"cardId", "c1"}, {"brief", dialogue_brief()}, {"replace", true}}),
              "refused: OpenAI declined to draw this description. Try rewording it.");

    ASSERT_TRUE(platform::keyring_delete(secrets(), "provider_key_openai"));
    // The same ambiguous brief gave "not-drawable" a moment ago. Now the absent key is reported,
    // so the key is checked before the brief.
    EXPECT_EQ(
        error("vocab_card_image_draw", {{"cardId", "c1"}, {"brief", ambiguous}, {"replace", true}}),
        "No OpenAI API key — add one in Settings → AI Providers to generate pictures.");
}

TEST_F(PictureTest, ASecondDrawIsBusyAndACancelEndsTheTransfer) {
    // Atomic because the handler sets it while the test thread is polling it.
    std::atomic<bool> arrived{false};
    fake.server().on("POST", "/v1/images/generations", [&](const RecordedRequest&) {
        arrived = true;
        // Thirty seconds is far beyond the five allowed below, so a cancel that merely waited for
        // the reply would fail the test.
        return png(std::chrono::seconds(30));
    });
    // Cancelling with nothing in progress is not an error; it answers false.
    EXPECT_EQ(answer("vocab_card_image_cancel", {{"cardId", "c1"}}), "false");
    // The launch policy is needed: a deferred task would start only at get(), and the wait below
    // would run out. The lambda uses call, which hands back the outcome of a failed command for
    // checking later.
    auto first = std::async(std::launch::async, [&] {
        return call("vocab_card_image_draw",
                    {{"cardId", "c1"}, {"brief", dialogue_brief()}, {"replace", false}});
    });
    // Once the request has reached the provider, the first drawing surely holds the card, so the
    // second one cannot get in ahead of it.
    ASSERT_TRUE(wait_until([&] { return arrived.load(); }));
    EXPECT_EQ(error("vocab_card_image_draw",
                    {{"cardId", "c1"}, {"brief", dialogue_brief()}, {"replace", false}}),
              "busy");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(answer("vocab_card_image_cancel", {{"cardId", "c1"}}), "true");
    // Waits for the first drawing to finish, so the checks that follow do not race with it.
    const auto outcome = first.get();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.body, "cancelled");
    // A cancelled drawing leaves the column NULL, so the card can be drawn again without replace.
    EXPECT_EQ(text("SELECT media_file FROM vocab_cards WHERE card_id = ?1", "c1"), std::nullopt);
    // The card is free again.
    EXPECT_EQ(answer("vocab_card_image_cancel", {{"cardId", "c1"}}), "false");
}

TEST_F(PictureTest, ImageSettingsAreNormalisedWhenSaved) {
    // The model name is trimmed and the unknown quality "ultra" becomes "medium", while the other
    // two values pass through. The reply is compared as text, so the order of the keys counts as
    // well.
    EXPECT_EQ(
        answer("image_settings_set", {{"settings",
                                       {{"backend", "openai"},
                                        {"model", " my-model "},
                                        {"quality", "ultra"},
                                        {"style", "illustration"}}}}),
        R"({"backend":"openai","model":"my-model","quality":"medium","style":"illustration"})");
    // Reading the settings back shows that the cleaned values were saved and not just echoed in
    // the reply.
    EXPECT_EQ(
        answer("image_settings_get"),
        R"({"backend":"openai","model":"my-model","quality":"medium","style":"illustration"})");
}

}  // namespace
}  // namespace vellumora::testing
