// Visual briefs: strict and lenient reading, the written form, and the speech-bubble check.

#include "card_content/visual_brief.hpp"

#include <gtest/gtest.h>

#include "core/json_writer.hpp"

namespace vellumora::card_content {
namespace {

// The result is dereferenced without a check, so pass only briefs that are known to serialise.
std::string written(const VisualBrief& b) { return *serialize_visual_brief(b); }

TEST(VisualBrief, StatusAloneReadsWithDefaultsAndWritesFiveKeys) {
    // The same status in three notations: a plain name, an object with the name as its only key
    // and null as its value, and an array with the members by position.
    for (const char* text : {R"({"status":"ok"})", R"({"status":{"ok":null}})", R"(["ok"])"}) {
        auto b = parse_visual_brief(text);
        ASSERT_TRUE(b) << text;
        EXPECT_EQ(written(*b),
                  R"({"status":"ok","strategy":null,"scene":"","avoid":[],"reason":""})")
            << text;
    }
    // The positional order is status, strategy, scene, avoid, reason. A null strategy is accepted.
    auto b = parse_visual_brief(R"(["ambiguous",null,"A man.",["text"],"Which bank?"])");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->status, BriefStatus::Ambiguous);
    EXPECT_EQ(b->avoid, std::vector<std::string>{"text"});
}

TEST(VisualBrief, RefusedBriefs) {
    // Leaving out scene or avoid gives the default, but an explicit null for either is refused.
    // The long array has a string in fourth place, where the avoid list belongs. Status names are
    // case-sensitive, an object naming two statuses is ambiguous, and a repeated key is an error.
    for (const char* text :
         {R"({"status":"OK"})", R"({"scene":"x"})", R"({"status":null})",
          R"({"status":"ok","scene":null})", R"({"status":"ok","avoid":null})", "[]",
          R"(["ok",null,"","",[],"",null,null])", R"({"status":{"ok":null,"ambiguous":null}})",
          R"({"status":"ok","status":"ok"})"}) {
        EXPECT_FALSE(parse_visual_brief(text)) << text;
    }
}

TEST(VisualBrief, TemplateAndLayerAreLenientInsideABriefAndStrictAsArguments) {
    struct Case {
        const char* member;
        bool has_template;
        bool has_layer;
    };
    // A template or layer that cannot be read is dropped alone and the rest of the brief survives,
    // which the scene "kept" proves. One bubble without text loses the whole layer. An empty array
    // is a readable layer with nothing in it, so it counts as present, and an unknown member such
    // as "title" is ignored.
    const Case cases[] = {
        {R"("template":"Moment")", false, false},
        {R"("template":3)", false, false},
        {R"("template":null)", false, false},
        {R"("template":{"moment":5})", false, false},
        {R"("template":{"moment":null})", true, false},
        {R"("layer":"words")", false, false},
        {R"("layer":{"bubbles":[{"side":"left"}]})", false, false},
        {R"("layer":{"bubbles":"no"})", false, false},
        {R"("layer":[])", false, true},
        {R"("layer":{"title":"x"})", false, true},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"status":"ok","scene":"kept",)") + c.member + "}";
        auto b = parse_visual_brief(text);
        ASSERT_TRUE(b) << text;
        EXPECT_EQ(b->scene, "kept");
        EXPECT_EQ(b->template_kind.has_value(), c.has_template) << text;
        EXPECT_EQ(b->layer.has_value(), c.has_layer) << text;
    }
    // Read directly, the same kinds of bad value are failures, so a caller that passes a layer or
    // template as an argument gets an error instead of silently losing it.
    EXPECT_FALSE(read_layer(Json::parse(R"({"bubbles":[{"side":"left"}]})")));
    EXPECT_FALSE(read_layer(Json::parse(R"({"panels":[{"caption":1}]})")));
    EXPECT_FALSE(read_template(Json::parse(R"("Moment")")));
    EXPECT_EQ(*read_template(Json::parse(R"("before_after")")), BriefTemplate::BeforeAfter);
}

TEST(VisualBrief, LayersWriteOnlyWhatTheyHold) {
    // Bubbles may be positional, with side before text, or objects, whose unknown "mood" is not
    // kept. The empty caption and focus are not written back, but the empty first panel stays as
    // {} because it holds the place before the "after" panel.
    auto layer = read_layer(Json::parse(
        R"({"bubbles":[["right","Hi"],{"side":"left","text":"Yo","mood":"x"}],"panels":[{},)"
        R"({"caption":"after"}],"caption":"","focus":[]})"));
    ASSERT_TRUE(layer) << layer.error().text();
    VisualBrief b;
    b.template_kind = BriefTemplate::Moment;
    b.layer = *layer;
    EXPECT_EQ(written(b), R"({"status":"ok","strategy":null,"scene":"","avoid":[],"reason":"",)"
                          R"("template":"moment","layer":{"bubbles":[{"side":"right","text":"Hi"},)"
                          R"({"side":"left","text":"Yo"}],"panels":[{},{"caption":"after"}]}})");
    // A fresh layer clears the bubbles and panels, so the caption is the only member left to
    // write.
    b.layer = Layer{};
    b.layer->caption = "only";
    EXPECT_NE(written(b).find(R"("layer":{"caption":"only"})"), std::string::npos);
    // Written briefs read back the same.
    auto back = parse_visual_brief(written(b));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layer->caption, "only");
}

TEST(VisualBrief, BubbleCheck) {
    // The text rule is supplied by the caller. This one refuses only empty text, and the last case
    // below expects its message to come through unchanged.
    const auto trimmed = [](std::string_view t) -> Result<std::string> {
        if (t.empty()) return fail("Bubble is empty");
        return std::string(t);
    };
    auto layer_of = [](std::vector<Bubble> bubbles) {
        Layer l;
        l.bubbles = std::move(bubbles);
        return l;
    };
    struct Case {
        std::vector<Bubble> bubbles;
        std::size_t min;
        const char* error;  // nullptr: passes
    };
    // The count must lie between the given minimum and 2, so a minimum of 2 reads "expected 2-2".
    // Two bubbles must also be on different sides: left and left has a valid count and still
    // fails.
    const Case cases[] = {
        {{}, 1, "bubbles: expected 1-2, got 0"},
        {{{Side::Left, "a"}}, 1, nullptr},
        {{{Side::Left, "a"}}, 2, "bubbles: expected 2-2, got 1"},
        {{{Side::Left, "a"}, {Side::Left, "b"}}, 1, "both bubbles on one side"},
        {{{Side::Left, "a"}, {Side::Right, "b"}}, 2, nullptr},
        {{{Side::Left, "a"}, {Side::Right, "b"}, {Side::Left, "c"}},
         2,
         "bubbles: expected 2-2, got 3"},
        {{{Side::Left, ""}}, 1, "Bubble is empty"},
    };
    for (const auto& c : cases) {
        auto r = validate_layer_bubbles(layer_of(c.bubbles), c.min, trimmed);
        // The error text is read only after the failure is asserted, since a passing result has
        // none.
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
        } else {
            EXPECT_TRUE(r);
        }
    }
}

TEST(CardImageRecords, WriteEveryMember) {
    // The members are set by position, so their order must follow the struct. The missing brief
    // and the negative time are deliberate edge values: the first must be written as null, not
    // left out as empty layer members are, and the second must keep its sign.
    CardImageDraw d{"a.webp", "/m/a.webp",
                    CardImageBrief{"openai", "m", "s", std::nullopt, -5, true}};
    JsonWriter w;
    write_json(w, d);
    // finish is called on the moved writer, so w must not be used after this.
    EXPECT_EQ(*std::move(w).finish(),
              R"({"file":"a.webp","path":"/m/a.webp","info":{"provider":"openai","model":"m",)"
              R"("style":"s","brief":null,"createdAt":-5,"stale":true}})");
}

}  // namespace
}  // namespace vellumora::card_content
