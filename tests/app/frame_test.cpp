// The command frame, exercised through a registry of test commands with parameters of every kind.

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/command_registry.hpp"

namespace vellumora {
namespace {

// Small functions with known results are registered as commands, and each test compares what the
// frame makes of a payload with the expected Outcome. Calls pass from call, which parses the JSON
// text, to call_payload, which finds the command in the registry and runs it directly, without a
// dispatcher. The frame converts the arguments, supplies states and replies, and turns the result,
// error or exception into one answer. The fixture's App holds the managed Counter, while `ran` and
// later_threads are globals that the fixture resets or empties.
struct Counter {
    int value = 0;
};
// No instance is ever given to app.states(), so a command that takes it is rejected, and asking
// the App for it directly ends the process.
struct NeverManaged {};

// The echo functions return their argument unchanged, so one answer shows both conversions: JSON
// to the parameter type, and the result back to JSON. The signature alone sets the accepted range,
// which is why echo_u32 refuses 4294967296 while echo_u64 takes 18446744073709551615.
std::int64_t echo_i64(std::int64_t v) { return v; }
std::uint64_t echo_u64(std::uint64_t v) { return v; }
std::uint32_t echo_u32(std::uint32_t v) { return v; }
double echo_f64(double v) { return v; }
float echo_f32(float v) { return v; }
std::string echo_text(const std::string& v) { return v; }
bool echo_flag(bool v) { return v; }
std::vector<std::string> echo_texts(std::vector<std::string> v) { return v; }
std::vector<float> echo_reals(std::vector<float> v) { return v; }
std::optional<std::int64_t> echo_opt(std::optional<std::int64_t> v) { return v; }
// The parameter is raw JSON, so the nesting of the argument matters here rather than its type. The
// answer counts top-level elements only: [[1], {"a": 2}] gives 2.
std::int64_t json_size(const Json& v) { return static_cast<std::int64_t>(v.size()); }

// Shows whether the body of two_args or arg_then_state was entered. It outlives the fixture, so
// the Frame constructor clears it before each test.
bool ran = false;
void two_args(std::string, std::int64_t) { ran = true; }
void arg_then_state(std::int64_t, NeverManaged&) { ran = true; }
void nothing() {}
Result<void> ok_void() { return {}; }
Result<int> fails() { return fail("GENERATION_CANCELLED"); }
int bump(Counter& c) { return ++c.value; }
// Neither byte can occur in UTF-8, so the body succeeds and the failure comes only when its result
// is written as JSON.
std::string bad_utf8() { return std::string("\xff\xfe"); }
ByteBody raw_bytes(std::int64_t n) {
    // The explicit length of 6 keeps the leading zero byte, which would otherwise end the literal
    // at once. An n of 6 returns all the bytes and 0 returns an empty body.
    return ByteBody{std::string("\0\xff\nabc", 6).substr(0, static_cast<std::size_t>(n))};
}
Result<ByteBody> raw_fails() { return fail("no bytes"); }
// Answers later, from another thread, what `how` asks for.
std::vector<std::thread> later_threads;
// The reply moves into the thread and so outlives this call. With "drop" it is destroyed unused
// when the thread's function goes away, and the caller still gets a rejection saying that the work
// ended without an answer. call_payload joins the thread before it reads the outcome.
void answer_later(Reply<std::int64_t> reply, std::string how) {
    later_threads.emplace_back([reply = std::move(reply), how]() mutable {
        if (how == "value") reply(41);
        if (how == "error") reply(fail("later failure"));
        // "drop": the reply goes unanswered.
    });
}
// A Reply may also be used before the body returns; the bytes then go out raw, as they do for a
// returned ByteBody.
void bytes_later(Reply<ByteBody> reply) { reply(ByteBody{"xyz"}); }
// The reply is dropped unanswered while the exception leaves the body. Only the exception's text
// may be answered, and call_payload's count would show a second answer.
void throws_before_answering(Reply<int>) { throw std::runtime_error("thrown"); }
// The keys go in against alphabetical order, so an answer that sorted them would differ from the
// expected {"z":1,"a":2}.
OrderedJson ordered() {
    OrderedJson j;
    j["z"] = 1;
    j["a"] = 2;
    return j;
}

class Frame : public ::testing::Test {
protected:
    Frame() {
        // These names are not in the command table, and without this call they would be reported
        // as problems, as not_a_command_at_all is in the last test.
        registry.allow_names_outside_table();
        registry.add_async("echo_i64", {"v"}, echo_i64);
        registry.add_async("echo_u64", {"v"}, echo_u64);
        registry.add_async("echo_u32", {"v"}, echo_u32);
        registry.add_async("echo_f64", {"v"}, echo_f64);
        registry.add_async("echo_f32", {"v"}, echo_f32);
        registry.add_async("echo_text", {"v"}, echo_text);
        registry.add_async("echo_flag", {"v"}, echo_flag);
        registry.add_async("echo_texts", {"v"}, echo_texts);
        registry.add_async("echo_reals", {"v"}, echo_reals);
        registry.add_async("echo_opt", {"v"}, echo_opt);
        registry.add_async("json_size", {"v"}, json_size);
        // Keys match parameters by position. A state or a reply needs a key too, although no
        // payload member is read for it; for a state the key names the field in the rejection.
        registry.add_async("two_args", {"name", "count"}, two_args);
        registry.add_async("arg_then_state", {"id", "state"}, arg_then_state);
        registry.add_sync("nothing", {}, nothing);
        registry.add_async("ok_void", {}, ok_void);
        registry.add_async("fails", {}, fails);
        registry.add_async("bump", {"state"}, bump);
        registry.add_async("bad_utf8", {}, bad_utf8);
        registry.add_async("ordered", {}, ordered);
        registry.add_async("raw_bytes", {"n"}, raw_bytes);
        registry.add_async("raw_fails", {}, raw_fails);
        registry.add_async("answer_later", {"reply", "how"}, answer_later);
        registry.add_async("bytes_later", {"reply"}, bytes_later);
        registry.add_async("throws_before_answering", {"reply"}, throws_before_answering);
        // One Counter serves the whole test, so two calls of bump give 1 and 2; the next test has
        // a new fixture and starts again from zero.
        app.states().manage(std::make_shared<Counter>());
        ran = false;
    }

    Outcome call_payload(const std::string& name, Payload payload) {
        // The outcome and the count are shared with the Responder, so they stay valid however long
        // a command keeps it, even on another thread.
        auto out = std::make_shared<Outcome>();
        auto answered = std::make_shared<std::atomic<int>>(0);
        Invocation inv{name, std::move(payload), &app, Responder([out, answered](Outcome o) {
                           *out = std::move(o);
                           ++*answered;
                       })};
        const auto* cmd = registry.find(name);
        EXPECT_NE(cmd, nullptr) << name;
        // EXPECT_NE records a failure but goes on, so a missing command must be skipped here
        // rather than dereferenced.
        if (cmd) cmd->run(inv);
        // A body that answers later does so from a thread of its own.
        for (auto& t : later_threads) t.join();
        // A joined thread cannot be joined again, so the list must be emptied before the next call
        // walks through it.
        later_threads.clear();
        // Exactly one answer is due: 0 means that the caller would wait for ever, 2 that it was
        // answered twice. The joins above place any write from another thread before this read.
        EXPECT_EQ(answered->load(), 1) << name;
        return *out;
    }
    // Parsing here accepts even the deeply nested payloads; the depth limit comes into play later,
    // when the frame converts the argument.
    Outcome call(const std::string& name, const std::string& json) {
        return call_payload(name, Payload(Json::parse(json)));
    }

    // Members are built in the order of declaration, so the runtime must stand before the App,
    // whose initialiser copies it.
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(1, 1);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), std::make_shared<RecordingEventSink>()};
    CommandRegistry registry;
};

TEST_F(Frame, ConversionTable) {
    struct Case {
        const char* command;
        const char* payload;
        bool ok;
        const char* answer;  // the resolved JSON, or the start of the rejection's detail
    };
    // A raw JSON argument nests as deep as the strict reader allows, and no deeper.
    auto nested = [](std::size_t depth) {
        // A depth of 2 gives {"v": [[]]}. Only the brackets inside `v` count towards the limit,
        // not the object around them.
        return R"({"v": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The rows below keep only the c_str() pointers of these strings, so the strings must be named
    // and live as long as the table does.
    const std::string deepest_allowed = nested(kStrictMaxDepth);
    const std::string too_deep = nested(kStrictMaxDepth + 1);
    const std::string far_too_deep = nested(200'000);
    // The rows sit on the edges of each type. The lowest i64 passes and one past the highest
    // fails; an integer is accepted for a real (3 becomes 3.0), but 3.0 is refused for an integer.
    // An absent key equals null for an optional and is an error otherwise. Keys are
    // case-sensitive, and an array payload has no keys at all.
    const Case cases[] = {
        {"echo_i64", R"({"v": 3})", true, "3"},
        {"echo_i64", R"({"v": -9223372036854775808})", true, "-9223372036854775808"},
        {"echo_i64", R"({"v": 3.0})", false, "invalid type: floating point `3.0`, expected i64"},
        {"echo_i64", R"({"v": 1e3})", false, "invalid type: floating point `1000.0`, expected i64"},
        {"echo_i64", R"({"v": 9223372036854775808})", false,
         "invalid value: integer `9223372036854775808`"},
        {"echo_i64", R"({"v": "3"})", false, "invalid type: string \"3\", expected i64"},
        {"echo_u64", R"({"v": 18446744073709551615})", true, "18446744073709551615"},
        {"echo_u64", R"({"v": -1})", false, "invalid value: integer `-1`, expected u64"},
        {"echo_u32", R"({"v": 4294967295})", true, "4294967295"},
        {"echo_u32", R"({"v": 4294967296})", false,
         "invalid value: integer `4294967296`, expected u32"},
        {"echo_u32", R"({"v": -1})", false, "invalid value: integer `-1`, expected u32"},
        {"echo_f64", R"({"v": 3})", true, "3.0"},
        {"echo_f64", R"({"v": 2.5})", true, "2.5"},
        {"echo_f32", R"({"v": 3})", true, "3.0"},
        {"echo_f64", R"({"v": true})", false, "invalid type: boolean `true`, expected f64"},
        {"echo_text", R"({"v": "hé"})", true, "\"hé\""},
        {"echo_text", R"({"v": 5})", false, "invalid type: integer `5`, expected a string"},
        {"echo_flag", R"({"v": false})", true, "false"},
        {"echo_flag", R"({"v": 0})", false, "invalid type: integer `0`, expected a boolean"},
        {"echo_texts", R"({"v": ["a", "b"]})", true, R"(["a","b"])"},
        {"echo_texts", R"({"v": ["a", 1]})", false, "invalid type: integer `1`, expected a string"},
        {"echo_texts", R"({"v": {}})", false, "invalid type: map, expected a sequence"},
        {"echo_reals", R"({"v": [1, 0.5]})", true, "[1.0,0.5]"},
        {"echo_opt", R"({"v": null})", true, "null"},
        {"echo_opt", R"({})", true, "null"},
        {"echo_opt", R"({"v": 7})", true, "7"},
        {"echo_opt", R"({"v": 7.5})", false, "invalid type: floating point `7.5`, expected i64"},
        {"echo_i64", R"({"v": null})", false, "invalid type: null, expected i64"},
        {"json_size", R"({"v": [[1], {"a": 2}]})", true, "2"},
        {"json_size", deepest_allowed.c_str(), true, "1"},
        {"json_size", too_deep.c_str(), false, "recursion limit exceeded"},
        {"json_size", far_too_deep.c_str(), false, "recursion limit exceeded"},
        {"echo_i64", R"({"V": 1})", false, "command echo_i64 missing required key v"},
        {"echo_i64", R"([1])", false, "command echo_i64 missing required key v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        auto out = call(c.command, c.payload);
        ASSERT_EQ(out.ok, c.ok) << out.body;
        if (c.ok) {
            EXPECT_EQ(out.body, c.answer);
        } else {
            std::string prefix = std::string("invalid args `v` for command `") + c.command + "`: ";
            // With a start position of 0, rfind can only match at the beginning, so this is a
            // prefix test. A row may therefore leave out the end of a long message.
            EXPECT_EQ(out.body.rfind(prefix + c.answer, 0), 0u) << out.body;
        }
    }
}

TEST_F(Frame, FirstFailingParameterInBodyOrderWins) {
    // Both arguments are wrong here, one absent and one of the wrong type, yet only the first
    // parameter is reported.
    auto out = call("two_args", R"({"count": "x"})");
    EXPECT_EQ(out.body, "invalid args `name` for command `two_args`: command two_args missing required key name");
    out = call("two_args", R"({"name": "a", "count": "x"})");
    EXPECT_EQ(out.body.rfind("invalid args `count` for command `two_args`: invalid type: string", 0), 0u);
    EXPECT_FALSE(ran);
    // An argument declared before a state object is checked first.
    out = call("arg_then_state", R"({})");
    EXPECT_EQ(out.body, "invalid args `id` for command `arg_then_state`: command arg_then_state missing required key id");
    // Now `id` converts, so the check moves on to the state, which is not managed.
    out = call("arg_then_state", R"({"id": 1})");
    EXPECT_EQ(out.body,
              "state not managed for field `state` on command `arg_then_state`. You must call `.manage()` "
              "before using this command");
    EXPECT_FALSE(ran);
}

TEST_F(Frame, ExtraMembersAreIgnored) {
    auto out = call("two_args", R"({"name": "a", "count": 2, "other": [1, 2]})");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.body, "null");
    EXPECT_TRUE(ran);
}

TEST_F(Frame, BytesPayload) {
    // Bytes have no members to look up, so the first parameter that needs a value is refused with
    // a message of its own.
    auto out = call_payload("echo_text", Payload(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(out.body,
              "invalid args `v` for command `echo_text`: command echo_text expected a value for key v but the "
              "IPC call used a bytes payload");
    // A command without parameters answers whatever it is sent.
    out = call_payload("nothing", Payload(std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.body, "null");
}

TEST_F(Frame, Answers) {
    EXPECT_EQ(call("nothing", "{}").body, "null");
    EXPECT_EQ(call("ok_void", "{}").body, "null");
    auto out = call("fails", "{}");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.body, "GENERATION_CANCELLED");
    EXPECT_EQ(call("bump", "{}").body, "1");
    EXPECT_EQ(call("bump", "{}").body, "2");  // the same shared instance
    EXPECT_EQ(call("ordered", "{}").body, R"({"z":1,"a":2})");
    out = call("bad_utf8", "{}");
    EXPECT_FALSE(out.ok);
    // Only the start is compared, because the rest is the detail of the encoding error.
    EXPECT_EQ(out.body.rfind("JSON error: ", 0), 0u) << out.body;
}

TEST_F(Frame, ByteAnswersAndAnswersGivenLater) {
    struct Case {
        const char* command;
        const char* payload;
        bool ok;
        bool bytes;
        // A std::string, because one expected body begins with a zero byte and a C string would
        // end there. The `bytes` flag separates raw bodies from JSON text, and rejections are
        // never raw, even from a command that returns bytes.
        std::string body;
    };
    const Case cases[] = {
        {"raw_bytes", R"({"n": 6})", true, true, std::string("\0\xff\nabc", 6)},
        {"raw_bytes", R"({"n": 0})", true, true, ""},
        {"raw_fails", "{}", false, false, "no bytes"},
        {"answer_later", R"({"how": "value"})", true, false, "41"},
        {"answer_later", R"({"how": "error"})", false, false, "later failure"},
        {"answer_later", R"({"how": "drop"})", false, false,
         "answer_later: the work ended without an answer"},
        // A refused argument is answered at once and the body never runs.
        {"answer_later", R"({})", false, false,
         "invalid args `how` for command `answer_later`: command answer_later missing required key how"},
        {"bytes_later", "{}", true, true, "xyz"},
        {"throws_before_answering", "{}", false, false, "thrown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        const auto out = call(c.command, c.payload);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.bytes, c.bytes);
        EXPECT_EQ(out.body, c.body);
    }
}

TEST_F(Frame, ThirtyTwoBitRealsKeepTheirShortestForm) {
    // The frame narrows to f32; the answer is written from the float, so 0.1 stays 0.1.
    EXPECT_EQ(call("echo_f32", R"({"v": 0.1})").body, "0.1");
    // The same holds for each element of a list: widened to double first, 0.1f would be written as
    // 0.10000000149011612.
    EXPECT_EQ(call("echo_reals", R"({"v": [0.1, 0.7]})").body, "[0.1,0.7]");
}

TEST_F(Frame, DirectLookupOfAnUnregisteredStateStopsTheProgram) {
    // The statement runs in a child process, so its end does not take the test program with it.
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH((void)app.state<NeverManaged>(),
                 "state\\(\\) called before manage\\(\\) for vellumora::\\(anonymous namespace\\)::NeverManaged");
}

TEST(CommandRegistryChecks, RegistrationMistakesAreReported) {
    CommandRegistry r;
    r.add_async("not_a_command_at_all", {}, nothing);
    r.add_async("log_frontend_error", {"message"}, echo_text);  // the table says synchronous
    r.add_sync("reveal_logs_dir", {"a", "b"}, nothing);          // key count mismatch
    r.add_sync("stop_card_tts", {}, nothing);
    r.add_sync("stop_card_tts", {}, nothing);
    // Five registrations give four problems, since the first stop_card_tts is in order and only
    // its repetition is reported. Problems are kept in the order of the calls, so the repetition
    // is the last one.
    ASSERT_EQ(r.problems().size(), 4u);
    EXPECT_NE(r.problems()[0].find("not_a_command_at_all"), std::string::npos);
    EXPECT_NE(r.problems()[3].find("registered twice"), std::string::npos);
}

}  // namespace
}  // namespace vellumora
