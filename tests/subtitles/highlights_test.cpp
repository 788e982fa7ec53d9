// The check of highlight strokes before they are stored.

#include "subtitles/highlights.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vellumora::subtitles {
namespace {

// The defaults build a stroke that passes, with a mixed-case colour. `extra` is pasted in as raw
// JSON members after a comma, so it must never be empty, and a case without any colour has to
// replace the default with some other member such as `"note":"x"`. `exact` is pasted in unescaped,
// so a quote or backslash in it would break the JSON.
std::string stroke(const std::string& extra = R"("color":"#FFaa00")",
                   const std::string& exact = "word") {
    return R"({"exact":")" + exact + R"(","prefix":"","suffix":" x",)" + extra + "}";
}

// The copies are joined by commas and need not be objects: `strokes(21, "1")` gives a list of 21
// numbers, and n = 0 gives `[]`.
std::string strokes(int n, const std::string& one) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + one;
    return out + "]";
}

// n counts copies, not bytes, so a two-byte letter repeated 500 times makes a string of 1000
// bytes.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Several cases hold two problems at once to pin which one is reported: 21 bare numbers give the
// cap message and not the one about objects, and `#00000g` is named before `#zzzzzz`. The 500
// two-byte letters pass although they take 1000 bytes, so the limit on `exact` counts characters.
TEST(Highlights, ChecksInOrderAndStopsAtTheFirstProblem) {
    const struct {
        const char* label;
        std::string text;
        const char* error;  // nullptr: passes
    } cases[] = {
        {"empty list", "[]", nullptr},
        {"object", "{}", "highlights: payload must be an array"},
        {"twenty strokes", strokes(20, stroke()), nullptr},
        {"cap before the strokes", strokes(21, "1"),
         "highlights: 21 strokes exceeds the cap of 20"},
        {"not an object", "[1]", "highlights: each stroke must be an object"},
        {"exact missing", R"([{"prefix":"","suffix":"","color":"#000000"}])",
         "highlights: `exact` must be a string"},
        {"exact of 500", "[" + stroke(R"("color":"#000000")", repeat("a", 500)) + "]", nullptr},
        {"exact of 500 two-byte letters",
         "[" + stroke(R"("color":"#000000")", repeat("\xC3\xA9", 500)) + "]", nullptr},
        {"exact of 501", "[" + stroke(R"("color":"#000000")", repeat("a", 501)) + "]",
         "highlights: `exact` must be 1..=500 characters, got 501"},
        {"exact empty", "[" + stroke(R"("color":"#000000")", "") + "]",
         "highlights: `exact` must be 1..=500 characters, got 0"},
        {"prefix missing with valid colours", R"([{"exact":"a","suffix":"","color":"#000000"}])",
         "highlights: `prefix` must be a string"},
        {"suffix not text", R"([{"exact":"a","prefix":"","suffix":3,"color":"#000000"}])",
         "highlights: `suffix` must be a string"},
        {"short colour", "[" + stroke(R"("color":"#fff")") + "]",
         "highlights: `#fff` is not a #rrggbb color"},
        {"null colour", "[" + stroke(R"("color":null)") + "]",
         "highlights: `color` must be a string"},
        {"bad text colour after good colour",
         "[" + stroke(R"("color":"#000000","textColor":"red")") + "]",
         "highlights: `red` is not a #rrggbb color"},
        {"bad colour wins over text colour",
         "[" + stroke(R"("color":"#00000g","textColor":"#zzzzzz")") + "]",
         "highlights: `#00000g` is not a #rrggbb color"},
        {"text colour only", "[" + stroke(R"("textColor":"#123456")") + "]", nullptr},
        {"no colour", "[" + stroke(R"("note":"x")") + "]",
         "highlights: a stroke needs `color`, `textColor`, or both"},
        {"extra keys allowed", "[" + stroke(R"("color":"#abcdef","id":7,"x":[1])") + "]", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = validate_highlights(c.text);
        if (c.error) {
            // Must be an ASSERT, because the next line reads the error, which exists only on a
            // refusal.
            ASSERT_FALSE(r) << c.label;
            EXPECT_EQ(r.error().text(), c.error) << c.label;
        } else {
            // GoogleTest evaluates the streamed text only when the check fails, so `r.error()` is
            // not touched on a result that passed.
            EXPECT_TRUE(r) << c.label << ": " << r.error().text();
        }
    }
}

TEST(Highlights, TextThatIsNotJsonCarriesTheReadersMessage) {
    // A repeated key is refused here as invalid JSON, although a plain nlohmann parse would accept
    // it and keep one of the values.
    for (const char* text : {"", "[", "[1] x", R"([{"exact":"a","exact":"b"}])"}) {
        const auto r = validate_highlights(text);
        ASSERT_FALSE(r) << text;
        // The rest of the message is the JSON reader's own wording, so just the prefix is fixed.
        EXPECT_TRUE(r.error().text().starts_with("highlights: not valid JSON: "))
            << r.error().text();
    }
}

}  // namespace
}  // namespace vellumora::subtitles
