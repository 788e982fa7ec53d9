// Reading a tool call's arguments into its record: the object and array forms, the order in
// which keys are judged, and the error texts the model is shown.

#include "agent/tool_args.hpp"

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

// For text the test knows to be valid JSON; failing text goes through error_of.
Json parse(std::string_view text) { return parse_tool_arguments(text).value(); }

// The parse result is handed on without being unwrapped, so a failure to parse gets the same
// context in front as a wrong type. If the read succeeds against expectation, the text is recorded
// and an empty string returned, which then fails the comparison too.
template <class T>
std::string error_of(std::string_view text, std::string_view context) {
    auto r = read_tool_args<T>(parse_tool_arguments(text), context);
    EXPECT_FALSE(r) << text;
    return r ? std::string() : r.error().text();
}

TEST(ToolArgs, FailuresNameTheKeyTypeOrCount) {
    struct Case {
        std::string error;
        std::string expected;
    };
    // The caller's context comes first and the reason follows in brackets. Key names are
    // case-sensitive, so "Query" leaves query missing. An array fills the fields by position, so
    // its length is judged: none is too few for QueryArgs and two are too many. In the duplicate
    // case, column 23 is the closing quote of the second "path", counted from 1 at the opening
    // brace.
    const Case cases[] = {
        {error_of<QueryArgs>(R"({"Query":"x"})", "missing query"),
         "missing query (missing field `query`)"},
        {error_of<QueryArgs>(R"({"query":5})", "missing query"),
         "missing query (invalid type: integer `5`, expected a string)"},
        {error_of<QueryArgs>("[]", "missing query"),
         "missing query (invalid length 0, expected struct QueryArgs with 1 element)"},
        {error_of<QueryArgs>(R"(["a","b"])", "missing query"),
         "missing query (invalid length 2, expected fewer elements in array)"},
        {error_of<QueryArgs>(R"("x")", "missing query"),
         "missing query (invalid type: string \"x\", expected struct QueryArgs)"},
        {error_of<GetTranscriptArgs>("null", "invalid get_transcript arguments"),
         "invalid get_transcript arguments (invalid type: null, expected struct "
         "GetTranscriptArgs)"},
        // Keys are judged in byte order: description before name, before any missing key.
        {error_of<SaveSkillArgs>(R"({"name":1,"description":3})", "missing name"),
         "missing name (invalid type: integer `3`, expected a string)"},
        {error_of<SaveSkillArgs>(R"({"body":"b"})", "missing name"),
         "missing name (missing field `name`)"},
        {error_of<WriteFileArgs>(R"({"path":"/tmp/x"})", "missing path"),
         "missing path (missing field `content`)"},
        {error_of<PlayAtArgs>(R"({"seconds":"12"})", "missing seconds"),
         "missing seconds (invalid type: string \"12\", expected f64)"},
        {error_of<SetSectionsArgs>(R"({"replace":"true"})", "invalid set_sections arguments"),
         "invalid set_sections arguments (invalid type: string \"true\", expected a boolean)"},
        {error_of<PathArgs>(R"({"path":"/tmp/x","path":"/a/.bashrc"})", "missing path"),
         "missing path (duplicate field `path` at line 1 column 23)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
    // One byte over the limit, and all of it blanks: the size is reported and not a syntax error,
    // so it is judged before the text is parsed.
    EXPECT_EQ(parse_tool_arguments(std::string(kMaxToolArgumentBytes + 1, ' ')).error().text(),
              "arguments larger than 1048576 bytes");
}

TEST(ToolArgs, ReadsObjectsAndArraysWithTheirAbsentValues) {
    // Array items go to fields in order: 12.5 to seconds and 4 to video_id. The one-item array
    // below is accepted as well, because video_id may be absent and then reads as null; whole
    // numbers are taken for seconds too.
    const auto play = read_tool_args<PlayAtArgs>(parse("[12.5,4]"), "missing seconds").value();
    EXPECT_EQ(play.seconds, 12.5);
    EXPECT_EQ(play.video_id, Json(4));
    const auto short_play = read_tool_args<PlayAtArgs>(parse("[12]"), "").value();
    EXPECT_EQ(short_play.seconds, 12.0);
    EXPECT_TRUE(short_play.video_id.is_null());
    // video_id is kept as given; the agent core judges it.
    EXPECT_EQ(read_tool_args<PlayAtArgs>(parse(R"({"seconds":1,"video_id":"7"})"), "")->video_id,
              Json("7"));

    // QueryArgs has the single field query, so limit is an unknown key, and it is ignored instead
    // of failing the call.
    const auto query = read_tool_args<QueryArgs>(parse(R"({"query":"q","limit":3})"), "").value();
    EXPECT_EQ(query.query, "q");
    // Empty content counts as given, unlike a missing content key, which is an error.
    EXPECT_EQ(read_tool_args<WriteFileArgs>(parse(R"({"path":"p","content":""})"), "")->content,
              "");

    // An explicit null for from_seconds reads the same as leaving the key out.
    const auto transcript =
        read_tool_args<GetTranscriptArgs>(parse(R"({"from_seconds":null,"to_seconds":30})"), "")
            .value();
    EXPECT_FALSE(transcript.from_seconds);
    EXPECT_EQ(transcript.to_seconds, 30.0);
    EXPECT_TRUE(transcript.video_id.is_null());
    // No key is required here, and replace is false unless the call asks for it.
    const auto sections = read_tool_args<SetSectionsArgs>(parse("{}"), "").value();
    EXPECT_TRUE(sections.sections.is_null());
    EXPECT_FALSE(sections.replace);

    // Description and edits stay apart from given values, so an update can tell "not mentioned"
    // from "set to empty".
    const auto update = read_tool_args<UpdateSkillArgs>(parse(R"({"name":"n"})"), "").value();
    EXPECT_FALSE(update.description);
    EXPECT_TRUE(update.edits.is_null());
}

TEST(ToolArgs, SourceTypesTakeThreeShapes) {
    using K = SourceTypesArg::Kind;
    // An empty kind means that source_types must hold no value at all, as for null.
    struct Case {
        const char* value;
        std::optional<K> kind;
    };
    // A list is Many whatever its items are, and a number or object becomes Other instead of an
    // error, which leaves the judgement to the code that uses the record.
    const Case cases[] = {{R"("notes")", K::One},
                          {R"(["a",1])", K::Many},
                          {"5", K::Other},
                          {R"({"a":1})", K::Other},
                          {"null", std::nullopt}};
    for (const auto& c : cases) {
        const auto args = read_tool_args<SearchLibraryArgs>(
                              parse(std::string(R"({"query":"q","source_types":)") + c.value + "}"),
                              "missing query")
                              .value();
        // This has to stop the test on a mismatch, since the kind is read through the optional
        // just below.
        ASSERT_EQ(args.source_types.has_value(), c.kind.has_value()) << c.value;
        if (c.kind) {
            EXPECT_EQ(args.source_types->kind, *c.kind) << c.value;
        }
    }
    const auto many =
        read_tool_args<SearchLibraryArgs>(parse(R"({"query":"q","source_types":["a",1]})"), "")
            ->source_types->many;
    // The items stay as raw JSON: the number 1 is neither dropped nor turned into a string.
    EXPECT_EQ(many, (std::vector<Json>{"a", 1}));
}

TEST(ToolArgs, SkillEditsAreAListOrNothing) {
    // A null, which is what UpdateSkillArgs holds when edits is left out, reads as an empty list
    // and not as an error.
    EXPECT_TRUE(read_skill_edits(Json()).value().empty());
    // The two forms may be mixed in one list: an object with old and new, or a pair in that order,
    // so ["c","d"] replaces "c" with "d".
    const auto edits = read_skill_edits(parse(R"([{"old":"a","new":"b"},["c","d"]])")).value();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1].old_text, "c");
    EXPECT_EQ(edits[1].new_text, "d");
    EXPECT_EQ(read_skill_edits(Json("x")).error().text(),
              "invalid type: string \"x\", expected a sequence");
    // One incomplete edit fails the whole list, so no caller gets part of it.
    EXPECT_EQ(read_skill_edits(parse(R"([{"old":"a"}])")).error().text(), "missing field `new`");
}

}  // namespace
}  // namespace vellumora::agent
