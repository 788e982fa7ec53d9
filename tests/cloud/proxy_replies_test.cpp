// The strict readers of the proxy's replies: exact error texts with their positions, the array
// form, and members that are skipped.

#include "cloud/proxy_replies.hpp"

#include <gtest/gtest.h>

namespace vellumora::cloud {
namespace {

// Pins the readers' error texts to the character, since the messages name both the fault and the
// place where reading stopped. Each reader takes the reply text and returns either a record or an
// error; this helper flattens that into one string, so an unexpected success shows up as "<ok>" in
// the comparison.
std::string error_of(const auto& r) { return r ? std::string("<ok>") : r.error().text(); }

TEST(TokenReplyReader, ReadsTheTokenAndSkipsOtherMembers) {
    auto speech = parse_speech_token(R"({"token":"T","region":"R","expires_in":540})");
    ASSERT_TRUE(speech) << speech.error().text();
    EXPECT_EQ(speech->token, "T");
    EXPECT_EQ(speech->region, "R");

    // The "token" inside the nested object must not be taken for the outer one, nor counted as a
    // duplicate.
    auto tts = parse_tts_token(" {\"nested\":{\"token\":1},\"token\":\"T\"}\n");
    ASSERT_TRUE(tts) << tts.error().text();
    EXPECT_EQ(tts->token, "T");

    auto array_form = parse_speech_token(R"(["T","R"])");
    ASSERT_TRUE(array_form) << array_form.error().text();
    EXPECT_EQ(array_form->region, "R");
}

TEST(TokenReplyReader, RefusalsNameTheFaultAndWhereItIs) {
    struct Case {
        bool speech;
        std::string text;
        std::string error;
    };
    // Columns count from 1 and mark the last character read. In {"token":5} the digit is character
    // 10, and null in the same place ends at 13. A missing field is noticed at the closing brace,
    // a duplicate right after its name. The one-element record stops at the comma of ["T","U"],
    // hence trailing characters at column 5.
    const Case cases[] = {
        {true, R"({"token":"T"})", "missing field `region` at line 1 column 13"},
        {true, R"({})", "missing field `token` at line 1 column 2"},
        {false, R"({"token":null})", "invalid type: null, expected a string at line 1 column 13"},
        {false, R"({"token":5})",
         "invalid type: integer `5`, expected a string at line 1 column 10"},
        {false, "{\n\"token\": true\n}",
         "invalid type: boolean `true`, expected a string at line 2 column 13"},
        {false, R"("T")",
         "invalid type: string \"T\", expected struct TokenResp at line 1 column 3"},
        {false, R"([])",
         "invalid length 0, expected struct TokenResp with 1 element at line 1 column 2"},
        {true, R"(["T"])",
         "invalid length 1, expected struct TokenResp with 2 elements at line 1 column 5"},
        {false, R"(["T","U"])", "trailing characters at line 1 column 5"},
        {false, R"({"token":"T"} x)", "trailing characters at line 1 column 15"},
        {false, R"({"token":"T","token":"U"})", "duplicate field `token` at line 1 column 20"},
        {false, "", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        const std::string got =
            c.speech ? error_of(parse_speech_token(c.text)) : error_of(parse_tts_token(c.text));
        EXPECT_EQ(got, c.error) << c.text;
    }
}

TEST(ProsodyReplyReader, EachRecordReadsItsOwnMember) {
    const std::string body = R"({"base_url":"B/","lexical_base_url":null})";
    // The slash in "B/" survives, so trimming is left to the lookup that uses this value.
    EXPECT_EQ(parse_base_url_resp(body).value_or(std::nullopt), "B/");
    auto lexical = parse_lexical_url_resp(body);
    ASSERT_TRUE(lexical) << lexical.error().text();
    EXPECT_EQ(*lexical, std::nullopt);

    // A bad member fails only the record that reads it.
    const std::string mixed = R"({"base_url":"B","lexical_base_url":3})";
    EXPECT_EQ(parse_base_url_resp(mixed).value_or(std::nullopt), "B");
    EXPECT_EQ(error_of(parse_lexical_url_resp(mixed)),
              "invalid type: integer `3`, expected a string at line 1 column 36");

    EXPECT_EQ(error_of(parse_base_url_resp("[]")),
              "invalid length 0, expected struct Resp with 1 element at line 1 column 2");
    // The "x" fallback tells a failed read from a null one: a failure would give "x", while a null
    // element gives nullopt.
    EXPECT_EQ(parse_base_url_resp("[null]").value_or("x"), std::nullopt);
}

}  // namespace
}  // namespace vellumora::cloud
