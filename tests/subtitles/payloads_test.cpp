// The strict readers of the records the page sends for subtitles, tracks, speakers, sections and
// appearance, and the writers of the two that are stored as JSON text.

#include "subtitles/payloads.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"

namespace vellumora::subtitles {
namespace {

using nlohmann::json;

// One reader run on one JSON text: accepted or refused, with the refusal's words.
struct ReadCase {
    const char* label;
    // Has to be well-formed JSON, because `run_cases` parses it before the reader under test sees
    // it. Broken text belongs in the tests of the stored-text readers.
    const char* text;
    const char* error;  // nullptr: accepted
};

// Taking the table by reference to an array lets the compiler work out N, so a case can be added
// without changing a count. `read` may be anything callable with a parsed JSON value whose result
// can be tested and has an `error().text()`.
template <class F, std::size_t N>
void run_cases(const ReadCase (&cases)[N], F&& read) {
    for (const auto& c : cases) {
        // A malformed `text` makes `json::parse` throw, which fails the whole test instead of
        // counting as a refusal.
        const auto r = read(json::parse(c.text));
        if (c.error) {
            // A failed ASSERT returns from this helper alone: the remaining cases of the table are
            // skipped, but the calling test goes on with its next table.
            ASSERT_FALSE(r) << c.label;
            EXPECT_EQ(r.error().text(), c.error) << c.label;
        } else {
            EXPECT_TRUE(r) << c.label << ": " << r.error().text();
        }
    }
}

// The positional form may stop after the third element, and whatever is left out counts as absent.
// The hue is judged by how the number is written, not by its value: `210.0` and `1.5e2` are
// refused as reals although both are whole, while -5 is read without a range check. `null` is fine
// for an optional element such as the note but not for `text`.
TEST(TrackCueReader, AcceptsObjectsAndPositionalArraysByTheRecordRules) {
    const ReadCase cases[] = {
        {"object", R"({"start":1,"end":2.5,"text":"a"})", nullptr},
        {"three elements", R"([1,2,"a"])", nullptr},
        {"five with null note", R"([1,2,"a",null,"red"])", nullptr},
        {"two elements", R"([1,2])",
         "invalid length 2, expected struct TrackCue with 3 to 9 elements"},
        {"ten elements", R"([1,2,"a",null,null,null,null,null,null,null])",
         "invalid length 10, expected struct TrackCue with 3 to 9 elements"},
        {"not a record", R"("cue")", "invalid type: string \"cue\", expected struct TrackCue"},
        {"hue written as a real", R"({"start":1,"end":2,"text":"a","speaker_hue":210.0})",
         "invalid type: floating point `210.0`, expected i64"},
        {"hue with an exponent", R"({"start":1,"end":2,"text":"a","speaker_hue":1.5e2})",
         "invalid type: floating point `150.0`, expected i64"},
        {"hue as digits", R"({"start":1,"end":2,"text":"a","speaker_hue":"210"})",
         "invalid type: string \"210\", expected i64"},
        {"negative hue", R"({"start":1,"end":2,"text":"a","speaker_hue":-5})", nullptr},
        {"start as text", R"({"start":"1","end":2,"text":"a"})",
         "invalid type: string \"1\", expected f64"},
        {"null text", R"({"start":1,"end":2,"text":null})",
         "invalid type: null, expected a string"},
        {"no end", R"({"start":1,"text":"a"})", "missing field `end`"},
        {"unknown keys skipped", R"({"start":1,"end":2,"text":"a","id":4,"speaker_id":"x"})",
         nullptr},
    };
    run_cases(cases, read_track_cue);
}

// The input lists its keys in a different order from the output, so the expected text proves that
// the writer uses a fixed order. A `null` note or hue reads as absent and is then left out,
// whereas a `null` inside `highlights` is content and has to survive.
TEST(TrackCueWriter, WritesOnlyPresentKeysInFieldOrderAndKeepsHighlights) {
    const auto cue = read_track_cue(json::parse(
        R"({"highlights":{"a":[1,{"b":null}]},"speaker_hue":null,"note":null,"text":"x\"y",)"
        R"("end":2.5,"start":1,"speaker_role":"Host","marker_color":"red"})"));
    ASSERT_TRUE(cue) << cue.error().text();
    EXPECT_EQ(cue->start, 1.0);
    EXPECT_FALSE(cue->note);
    EXPECT_FALSE(cue->speaker_hue);

    // This cue has nothing but the required fields, so its output shows that absent optional
    // fields leave no key behind.
    const auto plain = read_track_cue(json::parse(R"({"start":1,"end":2.5,"text":"t"})"));
    ASSERT_TRUE(plain);
    const auto text = write_track_cues({*cue, *plain});
    ASSERT_TRUE(text) << text.error().text();
    // The integer start 1 comes back as `1.0`, since times are held as doubles. Any change of key
    // order or number format changes the stored text and fails here.
    EXPECT_EQ(*text, R"([{"start":1.0,"end":2.5,"text":"x\"y","marker_color":"red",)"
                     R"("speaker_role":"Host","highlights":{"a":[1,{"b":null}]}},)"
                     R"({"start":1.0,"end":2.5,"text":"t"}])");
    // No cues give an empty array, which the stored-text reader accepts in turn, and not an empty
    // string, which it refuses.
    EXPECT_EQ(write_track_cues({}).value(), "[]");

    // What was written reads back to the same cues.
    const auto back = read_stored_track_cues(*text);
    ASSERT_TRUE(back) << back.error().text();
    // The size must be right before the elements are indexed, otherwise the lines below would read
    // past the end.
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].highlights, cue->highlights);
    EXPECT_EQ((*back)[0].speaker_role, "Host");
    EXPECT_EQ((*back)[1].text, "t");
}

// This reader takes the raw text and not a parsed value, which is what lets it notice a repeated
// key: once parsed into a JSON object, one of the two values is gone. White space around the array
// is allowed, other text after it is not. One bad cue refuses the whole list, as the second cue
// without `text` shows.
TEST(TrackCueReader, StoredTextMustBeOneArrayWithoutRepeatedKeys) {
    EXPECT_TRUE(read_stored_track_cues(" [] \n"));
    const struct {
        const char* text;
        const char* starts;
    } refused[] = {
        {R"([{"start":1,"end":2,"text":"a"}] x)", "trailing characters"},
        {R"([{"start":1,"start":2,"end":2,"text":"a"}])", "duplicate field `start`"},
        {R"({"start":1,"end":2,"text":"a"})", "invalid type: map, expected a sequence"},
        {R"([{"start":1,"end":2,"text":"a"},{"start":1,"end":2}])", "missing field `text`"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : refused) {
        const auto r = read_stored_track_cues(c.text);
        ASSERT_FALSE(r) << c.text;
        // Only the start of the message is compared, so the reader is free to add details after
        // it.
        EXPECT_TRUE(r.error().text().starts_with(c.starts)) << r.error().text();
    }
}

// An imported cue has a second text that a track cue lacks, and a plain string under `highlights`
// does not get it refused. In the positional form the order is part of the contract: the fifth
// element is the marker colour and the ninth the role, so swapping two optional texts would go
// unnoticed by the type checks.
TEST(CueReaders, ImportCueAndSecondaryEntry) {
    const auto imported = read_import_cue(json::parse(
        R"({"start":0,"end":1,"text":"a","highlights":"x","text_secondary":"b","speaker_hue":7})"));
    ASSERT_TRUE(imported) << imported.error().text();
    EXPECT_EQ(imported->text_secondary, "b");
    EXPECT_EQ(imported->speaker_hue, 7);
    const auto positional =
        read_import_cue(json::parse(R"([0, 1, "a", "n", "red", "b", "Anna", 30, "Host"])"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->speaker_role, "Host");
    EXPECT_EQ(positional->marker_color, "red");

    // Both members are required, so the array form needs exactly two elements. An empty text is a
    // valid value, while `null` and a missing key are refused with different messages.
    const ReadCase entries[] = {
        {"object", R"({"id":42,"text_secondary":""})", nullptr},
        {"positional", R"([42,"b"])", nullptr},
        {"three elements", R"([42,"b",1])",
         "invalid length 3, expected struct SecondaryEntry with 2 elements"},
        {"id as digits", R"({"id":"42","text_secondary":"b"})",
         "invalid type: string \"42\", expected i64"},
        {"no text", R"({"id":42})", "missing field `text_secondary`"},
        {"null text", R"({"id":42,"text_secondary":null})",
         "invalid type: null, expected a string"},
    };
    run_cases(entries, read_secondary_entry);
}

// The three readers differ in strictness: an input needs nothing but a name, a patch needs all its
// fields, and an image operation needs bytes only for `set`.
TEST(SpeakerReaders, InputPatchAndImageOp) {
    const auto only_name = read_speaker_input(json::parse(R"({"name":"Anna","id":"x"})"));
    ASSERT_TRUE(only_name);
    // Each operand is an optional tested for presence and not for its value, so a hue of 0 would
    // count as given.
    EXPECT_FALSE(only_name->role || only_name->hue || only_name->image_bytes ||
                 only_name->description || only_name->tags);
    // An empty list of bytes is kept apart from a missing one: the optional is set and holds an
    // empty vector.
    const auto empty_bytes = read_speaker_input(json::parse(R"({"name":"A","imageBytes":[]})"));
    ASSERT_TRUE(empty_bytes);
    ASSERT_TRUE(empty_bytes->image_bytes);
    EXPECT_TRUE(empty_bytes->image_bytes->empty());

    // An integer outside 0 to 255 has the right type but a bad value, so 256 and -1 give `invalid
    // value`, while 1.0 and "1" give `invalid type`. The positional form needs all six elements.
    // Optional ones may be `null` but cannot be left off the end, unlike those of a track cue.
    const ReadCase inputs[] = {
        {"byte 256", R"({"name":"A","imageBytes":[1,256]})",
         "invalid value: integer `256`, expected u8"},
        {"byte -1", R"({"name":"A","imageBytes":[-1]})",
         "invalid value: integer `-1`, expected u8"},
        {"byte 1.0", R"({"name":"A","imageBytes":[1.0]})",
         "invalid type: floating point `1.0`, expected u8"},
        {"byte as text", R"({"name":"A","imageBytes":["1"]})",
         "invalid type: string \"1\", expected u8"},
        {"no name", R"({"role":"Host"})", "missing field `name`"},
        {"positional of six", R"(["A",null,30,[255],null,"[]"])", nullptr},
        {"positional of five", R"(["A",null,30,null,null])",
         "invalid length 5, expected struct SpeakerInput with 6 elements"},
    };
    run_cases(inputs, read_speaker_input);

    // A patch must name each field, so nothing is silently left unchanged. A `null` description is
    // refused here although a speaker input accepts one. The nested `imageOp` may itself be
    // positional, as in `["clear"]`.
    const ReadCase patches[] = {
        {"complete",
         R"({"name":"A","role":"Host","hue":20,"imageOp":{"kind":"keep"},"description":"","tags":"[]"})",
         nullptr},
        {"positional", R"(["A","Host",20,["clear"],"","[]"])", nullptr},
        {"no imageOp", R"({"name":"A","role":"Host","hue":20,"description":"","tags":"[]"})",
         "missing field `imageOp`"},
        {"null description",
         R"({"name":"A","role":"Host","hue":20,"imageOp":{"kind":"keep"},"description":null,"tags":"[]"})",
         "invalid type: null, expected a string"},
        {"hue 200.0",
         R"({"name":"A","role":"Host","hue":200.0,"imageOp":{"kind":"keep"},"description":"","tags":"[]"})",
         "invalid type: floating point `200.0`, expected i64"},
    };
    run_cases(patches, read_speaker_patch);

    // Kinds are matched by exact case. Bytes sent along with `clear` are tolerated, but `set`
    // without them is refused. Arrays that are too short are reported by the first missing field
    // and not by their length: `[]` lacks `kind` and `["set"]` lacks `bytes`.
    const ReadCase ops[] = {
        {"keep", R"({"kind":"keep"})", nullptr},
        {"clear with bytes", R"({"kind":"clear","bytes":[1]})", nullptr},
        {"set", R"({"kind":"set","bytes":[1,2]})", nullptr},
        {"capitalised", R"({"kind":"Keep"})",
         "unknown variant `Keep`, expected one of `keep`, `set`, `clear`"},
        {"set without bytes", R"({"kind":"set"})", "missing field `bytes`"},
        {"no kind", R"({"bytes":[1]})", "missing field `kind`"},
        {"kind a number", R"({"kind":1})",
         "invalid type: integer `1`, expected variant identifier"},
        {"positional clear", R"(["clear"])", nullptr},
        {"positional set", R"(["set",[9]])", nullptr},
        {"positional set alone", R"(["set"])", "missing field `bytes`"},
        {"empty array", R"([])", "missing field `kind`"},
    };
    run_cases(ops, read_image_op);
    // The zero byte checks that picture data is carried as numbers and is not cut at a zero, as a
    // C string would be.
    const auto set = read_image_op(json::parse(R"(["set",[9,0]])"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind, ImageOp::Kind::Set);
    EXPECT_EQ(set->bytes, (std::vector<std::uint8_t>{9, 0}));
    // Reads the result without testing it first, which relies on the table above having accepted
    // the same text.
    EXPECT_EQ(read_image_op(json::parse(R"({"kind":"clear","bytes":[1]})"))->kind,
              ImageOp::Kind::Clear);
}

// Unlike a cue, the appearance refuses keys it does not know and names the allowed ones. Whole
// numbers such as 18 are accepted for the real-valued fields, but 1 is not accepted for the
// boolean.
TEST(AppearanceReader, RefusesUnknownKeysAndRoundTrips) {
    const ReadCase cases[] = {
        {"all five",
         R"({"fontSize":18,"bottomPct":10,"bgAlpha":0.5,"fontFamily":"sans","showSecondary":true})",
         nullptr},
        {"positional", R"([18, 10, 0.5, "mono", false])", nullptr},
        {"extra key",
         R"({"fontSize":18,"bottomPct":10,"bgAlpha":0.5,"fontFamily":"sans","showSecondary":true,"x":1})",
         "unknown field `x`, expected one of `fontSize`, `bottomPct`, `bgAlpha`, `fontFamily`, "
         "`showSecondary`"},
        {"no showSecondary", R"({"fontSize":18,"bottomPct":10,"bgAlpha":0.5,"fontFamily":"sans"})",
         "missing field `showSecondary`"},
        {"showSecondary 1",
         R"({"fontSize":18,"bottomPct":10,"bgAlpha":0.5,"fontFamily":"sans","showSecondary":1})",
         "invalid type: integer `1`, expected a boolean"},
    };
    run_cases(cases, read_subtitle_appearance);

    // The keys come in reverse order to show that the written text follows the field order
    // whatever the page sent.
    const auto a = read_subtitle_appearance(json::parse(
        R"({"showSecondary":true,"fontFamily":"serif","bgAlpha":0.5,"bottomPct":12.25,"fontSize":18})"));
    ASSERT_TRUE(a);
    const auto text = write_subtitle_appearance(*a);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        R"({"fontSize":18.0,"bottomPct":12.25,"bgAlpha":0.5,"fontFamily":"serif","showSecondary":true})");
    // Exact equality works because 18, 12.25 and 0.5 can all be held exactly in a double, so
    // writing and reading loses nothing.
    EXPECT_EQ(read_stored_subtitle_appearance(*text).value(), *a);
    // The repeated `fontSize` can be caught only while reading the raw text, so this case goes
    // through the stored-text reader and not through the table.
    const auto twice = read_stored_subtitle_appearance(
        R"({"fontSize":18,"fontSize":19,"bottomPct":1,"bgAlpha":0,"fontFamily":"sans","showSecondary":true})");
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().text().starts_with("duplicate field `fontSize`"));
}

// These readers check shape and type, not meaning. A start of -100 and a title of one space pass
// here and are turned down later by `replace_sections`.
TEST(SectionAndPieceReaders, IntegersMustBeIntegersAndPiecesNeedEveryKey) {
    const ReadCase sections[] = {
        {"object", R"({"startMs":1500,"title":"Intro"})", nullptr},
        {"real start", R"({"startMs":1500.0,"title":"Intro"})",
         "invalid type: floating point `1500.0`, expected i64"},
        {"negative start reads", R"({"startMs":-100,"title":" "})", nullptr},
        {"positional", R"([1500,"Intro"])", nullptr},
        {"positional title first", R"(["Intro",1500])",
         "invalid type: string \"Intro\", expected i64"},
    };
    run_cases(sections, read_section_input);

    // `whole` does not relax the other fields: a piece with `whole` set to true still has to carry
    // `start_ms` and `end_ms`, even when both are 0. Unknown keys are skipped.
    const ReadCase pieces[] = {
        {"whole", R"({"source_path":"/a.wav","start_ms":0,"end_ms":0,"whole":true,"x":1})",
         nullptr},
        {"whole without start", R"({"source_path":"/a.wav","end_ms":0,"whole":true})",
         "missing field `start_ms`"},
        {"positional", R"(["/a.wav", 10, 20, false])", nullptr},
        {"whole as 1", R"(["/a.wav", 10, 20, 1])", "invalid type: integer `1`, expected a boolean"},
    };
    run_cases(pieces, read_resynth_piece);
    // Elements of the list may use the positional form, and their order is kept.
    const auto list =
        read_resynth_pieces(json::parse(R"([["/a", 1, 2, false], ["/b", 0, 0, true]])"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].source_path, "/b");
    EXPECT_TRUE((*list)[1].whole);
    // A lone record is not taken as a list of one.
    EXPECT_FALSE(read_resynth_pieces(json::parse(R"({"source_path":"/a"})")));
}

// Arrays and objects each count as one level, and a plain value adds none. In the first text the
// outer array is level 1, `[[1]]` and the object are level 2, and `[1]` and `[2]` are level 3, so
// a limit of 3 holds. The second text has four arrays, one inside the other.
TEST(JsonDepth, DeepValuesAreMeasuredWithoutRecursion) {
    EXPECT_TRUE(json_depth_within(json::parse("[[[1]],{\"a\":[2]}]"), 3));
    EXPECT_FALSE(json_depth_within(json::parse("[[[[1]]]]"), 3));
    // A cue whose highlights nest too deep is refused rather than written out.
    json cue = {{"start", 1}, {"end", 2}, {"text", "a"}, {"highlights", json::array()}};
    // `cur` points at the innermost array. Each array gets a single element, and the pointer to it
    // is taken after the push, so no later push moves the element it refers to.
    json* cur = &cue["highlights"];
    // The nesting is made far deeper than the limit of 127, so that a check that called itself
    // once per level would risk running out of stack here.
    for (int i = 0; i < 20000; ++i) {
        cur->push_back(json::array());
        cur = &(*cur)[0];
    }
    EXPECT_FALSE(json_depth_within(cue, 127));
    // The value is already parsed, so no parser limit can step in: the refusal has to come from
    // the cue reader itself.
    const auto r = read_track_cue(cue);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "recursion limit exceeded");
}

}  // namespace
}  // namespace vellumora::subtitles
