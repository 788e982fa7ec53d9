// Reading the file-type entries of a dialog request, strictly (the program's own commands) and
// leniently (the shell's dialog module).

#include "platform/dialogs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vellumora::platform {
namespace {

using nlohmann::json;

// "name: ext ext | name: ..." for comparing a whole list at once.
std::string listed(const std::vector<FileFilter>& filters) {
    // The separator goes in once `out` holds something, and even a filter with an empty name
    // leaves ":" behind, so no separator is missed. A filter without extensions gives "All:", and
    // an empty list gives "".
    std::string out;
    for (const auto& f : filters) {
        if (!out.empty()) out += " | ";
        out += f.name + ":";
        for (const auto& e : f.extensions) out += " " + e;
    }
    return out;
}

TEST(FileFilters, StrictAndLenientReadingsOfTheSameInput) {
    struct Case {
        const char* input;
        const char* strict;  // the list, or the refusal
        const char* lenient;
    };
    // The lenient column shows what each kind of damage costs: an absent or non-string name reads
    // as empty, a number among the extensions is skipped, and an entry that is not an object is
    // dropped. The positional form ["Audio",["mp3"]] is accepted by the strict reading alone.
    const Case cases[] = {
        {R"([{"name":"Video","extensions":["mp4","mkv"]},["Audio",["mp3"]]])",
         "Video: mp4 mkv | Audio: mp3", "Video: mp4 mkv"},
        {R"([])", "", ""},
        {R"([{"name":"All","extensions":[]}])", "All:", "All:"},
        {R"({"name":"Video"})", "invalid type: map, expected a sequence", ""},
        {R"(null)", "invalid type: null, expected a sequence", ""},
        {R"([{"extensions":["srt"]}])", "missing field `name`", ": srt"},
        {R"([{"name":"Subtitles"}])", "missing field `extensions`", "Subtitles:"},
        {R"([{"name":7,"extensions":["srt"]}])", "invalid type: integer `7`, expected a string",
         ": srt"},
        {R"([{"name":"S","extensions":"srt"}])",
         "invalid type: string \"srt\", expected a sequence", "S:"},
        {R"([{"name":"S","extensions":["srt",1,"vtt"]}])",
         "invalid type: integer `1`, expected a string", "S: srt vtt"},
        {R"([["Only a name"]])",
         "invalid value: sequence, expected struct DialogFilter with 2 elements", ""},
        {R"(["srt",{"name":"S","extensions":["srt"]}])",
         "invalid type: string \"srt\", expected struct DialogFilter", "S: srt"},
    };
    for (const auto& c : cases) {
        const json input = json::parse(c.input);
        // One bad entry refuses the whole list here, so `strict` holds either every filter or one
        // message, and a single expected string can serve for both.
        auto strict = read_file_filters(input, FilterReading::Strict);
        EXPECT_EQ(strict ? listed(*strict) : strict.error(), c.strict) << c.input;
        auto lenient = read_file_filters(input, FilterReading::Lenient);
        // This has to be an ASSERT, because the next line dereferences the result and a refusal
        // holds no list.
        ASSERT_TRUE(lenient.has_value()) << c.input;
        EXPECT_EQ(listed(*lenient), c.lenient) << c.input;
    }
}

}  // namespace
}  // namespace vellumora::platform
