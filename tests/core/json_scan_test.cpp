// The quick readers of stored column texts agree with the strict reader wherever they answer.

#include "core/json_scan.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/record_reader.hpp"

namespace vellumora::testing {
namespace {

// The strict reading of a text as an array of strings, or none.
std::optional<std::vector<std::string>> strict_array(std::string_view text) {
    auto doc = parse_strict(text);
    if (!doc) return std::nullopt;
    auto list = read_text_list(*doc);
    if (!list) return std::nullopt;
    return *list;
}

// A text that does not parse and a document that is not a map of strings both become an empty
// optional, so the result compares directly with the quick reader's.
std::optional<std::map<std::string, std::string>> strict_map(std::string_view text) {
    auto doc = parse_strict(text);
    if (!doc) return std::nullopt;
    auto map = read_text_map(*doc);
    if (!map) return std::nullopt;
    return *map;
}

TEST(JsonScan, AnswersOnlyWhatTheStrictReaderAnswersTheSame) {
    const char* arrays[] = {"[]",
                            R"(["a","b"])",
                            " [ \"a\" ,\t\"b\" ] ",
                            R"(["é\"\\\/\n"])",
                            R"(["\u0041"])",
                            R"(["a",])",
                            R"(["a"] x)",
                            R"(["a" "b"])",
                            "[\"\x01\"]",
                            "[\"\xff\"]",
                            R"([1])",
                            "",
                            R"(["a")",
                            R"(["\q"])"};
    for (const char* text : arrays) {
        const auto quick = json_scan::string_array(text);
        // The quick reader may decline a text, so an empty answer passes here.
        if (quick) {
            // The optionals themselves are compared: if the strict reader refuses a text that the
            // quick one answered, a filled optional meets an empty one and the check fails.
            EXPECT_EQ(quick, strict_array(text)) << text;
        }
    }
    const char* maps[] = {"{}",
                          R"({"Number":"Plur","Gender":"Fem"})",
                          R"({"a":"1","a":"2"})",
                          R"({"a":1})",
                          R"({"a":"b",})",
                          R"({"a":"b"}])",
                          R"({"a":{"b":"c"}})"};
    for (const char* text : maps) {
        const auto quick = json_scan::string_map(text);
        if (quick) {
            EXPECT_EQ(quick, strict_map(text)) << text;
        }
    }
    // Checked apart from the loop, which passes over a refusal in silence: a repeated key has to
    // be declined.
    EXPECT_FALSE(json_scan::string_map(R"({"a":"1","a":"2"})"));
    EXPECT_FALSE(json_scan::string_array(R"(["\u0041"])"));  // left to the strict reader

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pair holds pos first although the text names form first, so fields are matched by key
    // and not by position.
    EXPECT_EQ(json_scan::pos_form_array(R"([{"form":"past","pos":"verb"}])"),
              (Pairs{{"verb", "past"}}));
    // In turn: a missing form, a repeated pos, an extra key, and an inner array in place of the
    // object.
    for (const char* text : {R"([{"pos":"verb"}])", R"([{"pos":"a","pos":"b"}])",
                             R"([{"pos":"a","form":"b","x":1}])", R"([["verb","past"]])"}) {
        EXPECT_FALSE(json_scan::pos_form_array(text)) << text;
    }
}

}  // namespace
}  // namespace vellumora::testing
