// Cancel flags of long work: the registry's rules, and the frame's cancel-token and progress-sink
// parameters exercised through test commands.

#include "app/cancel.hpp"

#include <gtest/gtest.h>

#include "app/command_registry.hpp"

namespace vellumora {
namespace {

TEST(CancelRegistry, WorkUnderOneKeySharesOneFlagThatEachBeginClears) {
    CancelRegistry registry;
    EXPECT_FALSE(registry.cancel("k"));  // nothing runs under it: no lasting effect
    auto first = registry.begin("k");
    EXPECT_FALSE(first.cancelled());
    EXPECT_TRUE(registry.running("k"));
    EXPECT_EQ(first.key(), "k");

    EXPECT_TRUE(registry.cancel("k"));
    EXPECT_TRUE(first.cancelled());
    // Work beginning under the key clears the flag for every run under it.
    auto second = registry.begin("k");
    EXPECT_FALSE(first.cancelled());
    EXPECT_TRUE(registry.cancel("k"));
    EXPECT_TRUE(first.cancelled());
    EXPECT_TRUE(second.cancelled());

    // Another key is another flag.
    auto other = registry.begin("other");
    EXPECT_FALSE(other.cancelled());

    // When the last token of a key goes, a cancel finds nothing and the next work starts clear.
    first = CancelToken();
    second = CancelToken();
    EXPECT_FALSE(registry.running("k"));
    EXPECT_FALSE(registry.cancel("k"));
    EXPECT_FALSE(registry.begin("k").cancelled());
    EXPECT_TRUE(registry.running("other"));
}

std::string token_key(CancelToken token) { return token.key(); }
std::string token_then_arg(const CancelToken& token, std::int64_t /*n*/) { return token.key(); }
void report(ProgressSink progress, std::int64_t steps) {
    for (std::int64_t i = 0; i < steps; ++i) progress.emit(Json{{"step", i}});
}

class CancelFrame : public ::testing::Test {
  protected:
    CancelFrame() {
        registry.allow_names_outside_table();
        registry.add_async("fixed", {"generation"}, token_key);
        registry.add_async("per_model", {"model-download:{modelId}"}, token_key);
        registry.add_async("two_keys", {"job:{a}/{b}"}, token_key);
        registry.add_async("unclosed", {"x:{a"}, token_key);
        registry.add_async("token_then_arg", {"k", "n"}, token_then_arg);
        registry.add_async("report", {"whisper-stage", "steps"}, report);
    }

    Outcome call_on(App* target, const std::string& name, Payload payload) {
        Outcome out;
        Invocation inv{name, std::move(payload), target,
                       Responder([&](Outcome o) { out = std::move(o); })};
        registry.find(name)->run(inv);
        return out;
    }
    Outcome call(const std::string& name, const std::string& json) {
        return call_on(&app, name, Payload(Json::parse(json)));
    }

    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(1, 1);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), events};
    CommandRegistry registry;
};

TEST_F(CancelFrame, WorkKeyFromTheDeclaredKeyAndItsArguments) {
    struct Case {
        const char* command;
        const char* payload;
        bool ok;
        const char* answer;  // the key as JSON, or the whole rejection
    };
    const Case cases[] = {
        {"fixed", "{}", true, R"("generation")"},
        {"per_model", R"({"modelId": "base.en"})", true, R"("model-download:base.en")"},
        {"per_model", R"({"modelId": -42})", true, R"("model-download:-42")"},
        {"per_model", R"({"modelId": 18446744073709551615})", true,
         R"("model-download:18446744073709551615")"},
        {"two_keys", R"({"a": 1, "b": "x"})", true, R"("job:1/x")"},
        {"unclosed", R"({"a": 1})", true, R"("x:{a")"},
        {"per_model", "{}", false,
         "invalid args `modelId` for command `per_model`: command per_model missing required key "
         "modelId"},
        {"per_model", R"({"modelId": 1.5})", false,
         "invalid args `modelId` for command `per_model`: invalid type: floating point `1.5`, "
         "expected a string or an integer"},
        {"per_model", R"({"modelId": null})", false,
         "invalid args `modelId` for command `per_model`: invalid type: null, expected a string or "
         "an integer"},
        {"two_keys", R"({"a": 1})", false,
         "invalid args `b` for command `two_keys`: command two_keys missing required key b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        auto out = call(c.command, c.payload);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.body, c.answer);
    }
    auto bytes = call_on(&app, "per_model", Payload(std::vector<std::uint8_t>{1}));
    EXPECT_EQ(bytes.body,
              "invalid args `modelId` for command `per_model`: command per_model expected a value "
              "for key modelId but the IPC call used a bytes payload");
    auto no_app = call_on(nullptr, "fixed", Payload(Json::object()));
    EXPECT_EQ(no_app.body,
              "state not managed for field `generation` on command `fixed`. You must call "
              "`.manage()` before using this command");
}

TEST_F(CancelFrame, RefusedCallLeavesTheRunningWorksFlagAlone) {
    auto running = app.cancels().begin("k");
    ASSERT_TRUE(app.cancels().cancel("k"));
    // The token comes before an argument that is refused: no token is taken, so the running work
    // still sees its cancel.
    auto out = call("token_then_arg", R"({"n": "x"})");
    ASSERT_FALSE(out.ok);
    EXPECT_TRUE(running.cancelled());
    // An accepted call begins work under the key and clears it; the body's token is gone after.
    EXPECT_EQ(call("token_then_arg", R"({"n": 1})").body, R"("k")");
    EXPECT_FALSE(running.cancelled());
}

TEST_F(CancelFrame, ProgressGoesOutAsEventsNamedByItsKey) {
    EXPECT_EQ(call("report", R"({"steps": 2})").body, "null");
    const auto seen = events->events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].event, "whisper-stage");
    EXPECT_EQ(seen[0].payload_json, R"({"step":0})");
    EXPECT_EQ(seen[1].payload_json, R"({"step":1})");
}

}  // namespace
}  // namespace vellumora
