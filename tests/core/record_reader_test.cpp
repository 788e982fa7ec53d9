// The strict record reader: both forms of a record, its error texts and where each error is
// placed in the text, the rules of fields with defaults, enumerations, and the differences when
// the value was parsed already (command arguments).

#include "core/record_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace vellumora {
namespace {

// A record of two texts, like a chat message, with a nested record beside it.
struct Pair {
    std::string role;
    std::string content;
};

// The fields write straight into `out`, so a failed read can leave it partly filled. Their order
// is also the order of the array form: element 0 is `role`, element 1 is `content`.
Result<void> read_pair(const JsonIn& in, Pair& out) {
    const RecordField fields[] = {text_field("role", out.role), text_field("content", out.content)};
    // The name passed here appears in error texts, as in "expected struct Pair".
    return in.record("Pair", fields);
}

// Its four fields cover the three field rules: required, optional and the two kinds with defaults.
struct Holder {
    std::vector<Pair> pairs;
    std::optional<std::string> note;
    // A missing key leaves this initial value untouched, so the default lives here and not in the
    // field table.
    std::uint64_t count = 7;  // when missing
    std::optional<Json> extra;
};

Result<void> read_holder(const JsonIn& in, Holder& out) {
    const RecordField fields[] = {
        {"pairs", FieldRule::Required,
         [&](const JsonIn& v) {
             // TRY leaves before the push_back, so an element that fails is never added, though
             // the ones read before it stay in `out`.
             return v.list([&](const JsonIn& e) -> Result<void> {
                 Pair p;
                 TRY(read_pair(e, p));
                 out.pairs.push_back(std::move(p));
                 return {};
             });
         }},
        optional_text_field("note", out.note),
        {"count", FieldRule::Defaulted,
         [&](const JsonIn& v) -> Result<void> {
             out.count = TRY(v.u64());
             return {};
         }},
        {"extra", FieldRule::OptionalDefaulted,
         [&](const JsonIn& v) -> Result<void> {
             // Takes a value of any shape, so no type error can arise here. A null in the input
             // leaves `extra` empty instead of holding a JSON null.
             out.extra = v.json();
             return {};
         }},
    };
    return in.record("Holder", fields);
}

// On an error TRY returns it and drops the local Pair, so callers never see a half-filled record.
Result<Pair> pair_from_text(std::string_view text) {
    Pair p;
    TRY(read_json_text(text, [&](const JsonIn& in) { return read_pair(in, p); }));
    return p;
}

Result<Holder> holder_from_text(std::string_view text) {
    Holder h;
    TRY(read_json_text(text, [&](const JsonIn& in) { return read_holder(in, h); }));
    return h;
}

TEST(RecordReader, ReadsBothFormsAndSkipsUnknownKeys) {
    // The unknown key `x` appears twice and is still skipped: the duplicate check covers known
    // fields only. Known keys may come in any order.
    auto a = pair_from_text(R"({"content":"b","x":[1,{"y":{"z":null}}],"role":"a","x":2})");
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(a->role, "a");
    EXPECT_EQ(a->content, "b");
    auto b = pair_from_text(" [\"a\", \"b\"]\n");
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(b->content, "b");
}

TEST(RecordReader, ErrorsOfTextNameWhereReadingStopped) {
    // Columns count from 1. A scalar of the wrong type is placed at its last character: the null
    // in the sixth case spans columns 23 to 26 and is reported at 26. A wrong array or object is
    // placed just before its opening bracket, at the colon in column 8 or 25. A duplicate is
    // noticed once its key has been read, before its value.
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"{}", "missing field `role` at line 1 column 2"},
        {"{\n  \"role\": \"a\"\n}", "missing field `content` at line 3 column 1"},
        {R"({"role":"a","role":"b","content":""})", "duplicate field `role` at line 1 column 18"},
        {R"({"role":"a","role" :"b"})", "duplicate field `role` at line 1 column 19"},
        {R"({"role":5,"content":"b"})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"role":"a","content":null})", "invalid type: null, expected a string at line 1 column 26"},
        {R"({"role":[1],"content":"b"})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"role":"x\"y","content":{}})", "invalid type: map, expected a string at line 1 column 25"},
        {R"(["a"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
        {R"([])", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
        {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
        {"5", "invalid type: integer `5`, expected struct Pair at line 1 column 1"},
        {R"("hi")", "invalid type: string \"hi\", expected struct Pair at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"role":"a","content":"b"} x)", "trailing characters at line 1 column 28"},
        {R"({"role":"a",})", "trailing comma at line 1 column 13"},
    };
    for (const auto& c : cases) {
        auto r = pair_from_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.error) << c.text;
    }
}

TEST(RecordReader, NestedErrorsKeepTheInnermostPosition) {
    // The number 1.5 ends at column 29 of the second line. The list and the outer record pass the
    // error on without putting their own position in its place.
    auto r = holder_from_text("{\"pairs\": [\n {\"role\": \"a\", \"content\": 1.5}]}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid type: floating point `1.5`, expected a string at line 2 column 29");
    // A negative integer has the right type but lies out of range, so this is "invalid value",
    // where the quoted "5" below is "invalid type": texts are not converted to numbers.
    r = holder_from_text(R"({"pairs":[],"count":-1})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid value: integer `-1`, expected u64 at line 1 column 22");
    r = holder_from_text(R"({"pairs":[],"count":"5"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid type: string \"5\", expected u64 at line 1 column 23");
}

TEST(RecordReader, FieldRulesForMissingNullAndShortArrays) {
    auto full = holder_from_text(R"({"pairs":[["r","c"]],"note":"n","count":3,"extra":{"k":[1]}})");
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ(full->pairs.size(), 1u);
    EXPECT_EQ(full->note, "n");
    EXPECT_EQ(full->count, 3u);
    EXPECT_EQ(full->extra, Json::parse(R"({"k":[1]})"));

    // `count` is absent and keeps 7, while `note` and `extra` are given as null and stay empty.
    auto bare = holder_from_text(R"({"pairs":[],"note":null,"extra":null})");
    ASSERT_TRUE(bare) << bare.error().text();
    EXPECT_FALSE(bare->note);
    EXPECT_EQ(bare->count, 7u);
    EXPECT_FALSE(bare->extra);

    // A defaulted field does not accept null; an optional one must still be in an array.
    auto null_count = holder_from_text(R"({"pairs":[],"count":null})");
    ASSERT_FALSE(null_count);
    EXPECT_EQ(null_count.error().text(), "invalid type: null, expected u64 at line 1 column 24");
    // Element 1 would be `note`, which may be missing from an object but not from an array. The
    // message names all 4 fields, although two elements are enough, as the next case shows.
    auto short_array = holder_from_text(R"([[]])");
    ASSERT_FALSE(short_array);
    EXPECT_EQ(short_array.error().text(),
              "invalid length 1, expected struct Holder with 4 elements at line 1 column 4");
    // Only trailing fields with a default may be left off an array, here `count` and `extra`.
    auto array_with_null = holder_from_text(R"([[],null])");
    ASSERT_TRUE(array_with_null) << array_with_null.error().text();
    EXPECT_EQ(array_with_null->count, 7u);
}

TEST(RecordReader, MapsKeepTheLastOfARepeatedKeyAndPlainValuesToo) {
    std::map<std::string, std::string> entries;
    Json any;
    // The outer array is the array form of the Store record: element 0 goes to `entries` and
    // element 1 to `any`.
    auto r = read_json_text(R"([{"a":"1","b":"2","a":"3"},{"x":1,"x":2}])", [&](const JsonIn& in) {
        const RecordField fields[] = {
            {"entries", FieldRule::Required,
             [&](const JsonIn& v) {
                 return v.map([&](const std::string& k, const JsonIn& e) -> Result<void> {
                     // Assignment lets a later value for the same key replace an earlier one, so
                     // "a" ends as "3"; emplace would keep "1".
                     entries[k] = TRY(e.text());
                     return {};
                 });
             }},
            {"any", FieldRule::Required,
             [&](const JsonIn& v) -> Result<void> {
                 any = v.json();
                 return {};
             }},
        };
        return in.record("Store", fields);
    });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(any, Json::parse(R"({"x":2})"));
}

// The order matters: variant() returns the position in this table, so "tts" is 2, and error texts
// list the names in the same order.
constexpr std::array<std::string_view, 4> kEngines = {"whisper", "llm", "tts", "embed"};

TEST(RecordReader, VariantsFromTextAndFromParsedValues) {
    // An empty `index` means that both ways of reading must fail, each with its own text.
    const struct {
        std::string_view text;
        std::optional<std::size_t> index;
        std::string_view text_error;
        std::string_view value_error;
    } cases[] = {
        {R"("tts")", 2, "", ""},
        {R"({"llm": null})", 1, "", ""},
        {R"("TTS")", {},
         "unknown variant `TTS`, expected one of `whisper`, `llm`, `tts`, `embed` at line 1 column 5",
         "unknown variant `TTS`, expected one of `whisper`, `llm`, `tts`, `embed`"},
        {R"({"tts": 1})", {}, "invalid type: integer `1`, expected unit at line 1 column 9",
         "invalid type: integer `1`, expected unit"},
        {R"({"nope": null})", {},
         "unknown variant `nope`, expected one of `whisper`, `llm`, `tts`, `embed` at line 1 column 7",
         "unknown variant `nope`, expected one of `whisper`, `llm`, `tts`, `embed`"},
        {"null", {}, "expected value at line 1 column 1", "invalid type: null, expected string or map"},
        {"[\"tts\"]", {}, "expected value at line 1 column 1",
         "invalid type: sequence, expected string or map"},
        {"{}", {}, "expected value at line 1 column 2",
         "invalid value: map, expected map with a single key"},
        {R"({"tts": null, "llm": null})", {}, "expected value at line 1 column 12",
         "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) {
        // Lies outside the table, so it cannot pass for an index that was read.
        std::size_t got = 99;
        auto read = [&](const JsonIn& in) -> Result<void> {
            got = TRY(in.variant(kEngines));
            return {};
        };
        auto from_text = read_json_text(c.text, read);
        // Json::parse runs on every text unguarded, so each case must be valid JSON and wrong only
        // in shape.
        auto from_value = read_json_value(Json::parse(c.text), read);
        if (c.index) {
            ASSERT_TRUE(from_text) << c.text << ": " << from_text.error().text();
            ASSERT_TRUE(from_value) << c.text << ": " << from_value.error().text();
            EXPECT_EQ(got, *c.index) << c.text;
        } else {
            // The two errors differ because text is read as it comes: with two keys it stops after
            // the first null, at column 12, where the closing brace was due. A parsed map is
            // already whole, so its number of keys can be judged.
            ASSERT_FALSE(from_text) << c.text;
            EXPECT_EQ(from_text.error().text(), c.text_error) << c.text;
            ASSERT_FALSE(from_value) << c.text;
            EXPECT_EQ(from_value.error().text(), c.value_error) << c.text;
        }
    }
    // Two names are joined by "or", without the "one of" that introduces the longer list above.
    EXPECT_EQ(expected_variants(std::array<std::string_view, 2>{"openai", "gemini"}),
              "`openai` or `gemini`");
}

TEST(RecordReader, ParsedValuesHaveNoPositionsAndCountExtraElements) {
    Pair p;
    // All reads share `p`, which does no harm because only the errors are checked.
    auto read = [&](const JsonIn& in) { return read_pair(in, p); };
    // The same array as text gives "trailing characters" at the third element. Once parsed, its
    // full length is known and is reported instead.
    auto extra = read_json_value(Json::parse(R"(["a","b","c"])"), read);
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().text(), "invalid length 3, expected fewer elements in array");
    auto short_one = read_json_value(Json::parse(R"(["a"])"), read);
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error().text(), "invalid length 1, expected struct Pair with 2 elements");
    auto missing = read_json_value(Json::parse(R"({"content":"x"})"), read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "missing field `role`");
    auto null_content = read_json_value(Json::parse(R"({"role":"x","content":null})"), read);
    ASSERT_FALSE(null_content);
    EXPECT_EQ(null_content.error().text(), "invalid type: null, expected a string");
}

TEST(RecordReader, SyntaxAndNestingErrorsAreTheStrictParsersOwn) {
    // The second bracket already puts an array where `role` needs a text, yet the nesting error is
    // the one reported, at the 128th opening bracket.
    auto deep = pair_from_text(std::string(128, '[') + std::string(128, ']'));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 128");
    // Column 9 is the opening quote of "a", the first character found where the colon was due.
    auto broken = pair_from_text(R"({"role" "a"})");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "expected `:` at line 1 column 9");
}

}  // namespace
}  // namespace vellumora
