// The cloud voice's socket messages: what a reply is sent as, and how the service's answers read.

#include "tts/cartesia_ws.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace vellumora::tts {
namespace {

// The context's own emotion, "sad", differs from the tag used in the test below, so each message
// shows which of the two it took.
CartesiaWsContext context() {
    return CartesiaWsContext{"vid", "en", "this", VoiceParams{"sad", 1.25f, 1.0f}, 300};
}

TEST(CartesiaWsMessages, PiecesCarryTheirOwnEmotionAndTheEndTheContexts) {
    const auto ctx = context();
    const Json text = Json::parse(cartesia_ws_text_message(ctx, "[EMOTION:calm] Sure, let's try."));
    // The tag is taken out of the spoken text and its emotion goes into generation_config, while
    // speed and volume still come from the context.
    EXPECT_EQ(text["transcript"], "Sure, let's try.");
    EXPECT_EQ(text["continue"], true);
    EXPECT_EQ(text["context_id"], "this");
    EXPECT_EQ(text["max_buffer_delay_ms"], 300);
    EXPECT_EQ(text["generation_config"].dump(), R"({"emotion":"calm","speed":1.25,"volume":1.0})");
    // A piece without a tag sends no emotion at all; it does not fall back to the context's "sad".
    EXPECT_EQ(Json::parse(cartesia_ws_text_message(ctx, "Okay."))["generation_config"].dump(),
              R"({"speed":1.25,"volume":1.0})");
    const std::string final_msg = cartesia_ws_final_message(ctx);
    // The closing message has an empty transcript and "continue" false, and it is here that the
    // context's emotion is sent.
    EXPECT_EQ(final_msg,
              R"({"context_id":"this","continue":false,"generation_config":{"emotion":"sad","speed":1.25,"volume":1.0},"language":"en","max_buffer_delay_ms":300,"model_id":"sonic-3.5","output_format":{"container":"raw","encoding":"pcm_f32le","sample_rate":44100},"transcript":"","voice":{"id":"vid","mode":"id"}})");
    CartesiaWsContext fast = ctx;
    // The HTTP request's speed limit holds here too, 3.0 becoming 1.5, and unset values leave no
    // key behind.
    fast.params = VoiceParams{std::nullopt, 3.0f, std::nullopt};
    EXPECT_EQ(Json::parse(cartesia_ws_final_message(fast))["generation_config"].dump(), R"({"speed":1.5})");
    EXPECT_EQ(cartesia_ws_cancel_message(ctx), R"({"cancel":true,"context_id":"this"})");
}

TEST(CartesiaWsMessages, TheCredentialIsPercentEncodedInTheQuery) {
    // A bare & would start a new query parameter and a bare # would end the query, cutting the key
    // short. A space becomes %20, not a plus sign.
    EXPECT_EQ(cartesia_ws_query("a&b"), "?api_key=a%26b&cartesia_version=2026-03-01");
    EXPECT_EQ(cartesia_ws_query("k#1 /="), "?api_key=k%231%20%2F%3D&cartesia_version=2026-03-01");
}

TEST(CartesiaWsMessages, IncomingMessagesRead) {
    const auto ctx = context();
    // std::get throws when the variant holds another type, so this helper and the error one below
    // also check the kind of message.
    auto audio = [&](const std::string& msg) {
        return std::get<WsAudio>(parse_cartesia_ws_message(ctx, msg)).samples;
    };
    // A chunk without a context id is accepted. The first text carries four bytes, one sample; the
    // second carries five, and the odd byte is dropped.
    EXPECT_EQ(audio(R"({"type":"chunk","data":"AAAAAA=="})"), std::vector<float>{0.0f});
    EXPECT_EQ(audio(R"({"type":"chunk","data":"AAAAAAA=","context_id":"this"})"), std::vector<float>{0.0f});
    auto error = [&](const std::string& msg) {
        return std::get<WsError>(parse_cartesia_ws_message(ctx, msg)).text;
    };
    EXPECT_TRUE(error(R"({"type":"chunk","data":"A"})").starts_with("base64 decode: "));
    // A "message" key that is present but not a string gives "unknown error", even with a usable
    // "error" text beside it. "error" is read when "message" is absent.
    EXPECT_EQ(error(R"({"type":"error","message":42,"error":"x"})"), "Cartesia error: unknown error");
    EXPECT_EQ(error(R"({"type":"error","error":"quota"})"), "Cartesia error: quota");
    EXPECT_EQ(error(R"({"type":"error"})"), "Cartesia error: unknown error");
    EXPECT_TRUE(std::holds_alternative<WsDone>(parse_cartesia_ws_message(ctx, R"({"type":"done"})")));
    // A context id that is not a string does not count as a mismatch, so this still ends the
    // stream; a different string, as in the list below, makes the message ignored.
    EXPECT_TRUE(std::holds_alternative<WsDone>(parse_cartesia_ws_message(ctx, R"({"type":"done","context_id":7})")));
    // Broken JSON, a non-object, a missing or unknown type and a chunk without data are skipped
    // quietly instead of becoming errors.
    for (const char* ignored : {R"({"type":"done","context_id":"other"})", "not json", R"({"type":"timestamps"})",
                                R"({"type":3})", R"({"data":"AAAAAA=="})", R"({"type":"chunk"})", "[1]"})
        EXPECT_TRUE(std::holds_alternative<WsIgnore>(parse_cartesia_ws_message(ctx, ignored))) << ignored;
}

}  // namespace
}  // namespace vellumora::tts
