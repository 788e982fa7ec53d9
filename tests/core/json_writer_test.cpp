// The streaming writer must write byte for byte what the tree writer writes, errors included,
// since answers switch between the two without the page noticing.

#include "core/json_writer.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace vellumora {
namespace {

TEST(JsonWriter, ScalarsMatchTheTreeWriter) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" and backslash \\",
        "controls \b\f\n\r\t \x01 \x1f end",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
        std::string("nul \0 inside", 12),
    };
    for (const auto& t : texts) {
        JsonWriter w;
        w.string(t);
        // finish is called on an rvalue and ends the writer's use, so each value gets a fresh one.
        EXPECT_EQ(MUST(std::move(w).finish()), MUST(dump_compact(OrderedJson(t)))) << t;
    }
    // The values lie on both sides of the change between plain and exponent notation, and end with
    // the smallest subnormal and the largest finite double.
    const std::vector<double> reals = {0.0,    -0.0,
                                       0.1,    1.0,
                                       1e16,   1.5e-7,
                                       1e-5,   12.5,
                                       1e15,   123456789012345678.0,
                                       -3.25,  0.0010005344,
                                       5e-324, 1.7976931348623157e308};
    for (double d : reals) {
        JsonWriter w;
        w.real(d);
        EXPECT_EQ(MUST(std::move(w).finish()), MUST(dump_compact(OrderedJson(d)))) << d;
    }
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        JsonWriter w;
        w.real(d);
        EXPECT_EQ(MUST(std::move(w).finish()), "null");
    }
    // The minimum matters because its magnitude does not fit in an int64_t, so a writer that
    // negates first would overflow.
    for (std::int64_t i :
         {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        JsonWriter w;
        w.integer(i);
        EXPECT_EQ(MUST(std::move(w).finish()), MUST(dump_compact(OrderedJson(i))));
    }
}

TEST(JsonWriter, NestingAndSeparators) {
    JsonWriter w;
    w.begin_array();
    // The calls name no commas, so the writer has to work out each one from its state. Empty
    // containers come first because closing one must still mark the outer array as having an
    // element.
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.begin_object();
    // An empty optional keeps its key and writes null; the member is not left out.
    w.member("a", std::optional<std::string>{});
    w.member("b", std::vector<std::int64_t>{1, 2});
    w.key("c");
    w.begin_object();
    w.member("d", true);
    w.end_object();
    w.end_object();
    w.value(std::optional<double>{2.5});
    w.end_array();
    const auto tree = OrderedJson::parse(R"([{},[],{"a":null,"b":[1,2],"c":{"d":true}},2.5])");
    EXPECT_EQ(MUST(std::move(w).finish()), MUST(dump_compact(tree)));
}

TEST(JsonWriter, InvalidUtf8FailsWithTheTreeWritersMessage) {
    for (std::string bad : {std::string("ok \xff"), std::string("cut \xc3"),
                            std::string("\xe0\x80\x80"), std::string("\xed\xa0\x80")}) {
        JsonWriter w;
        w.begin_object();
        // Nothing is reported at this call. The writer has to carry the fault through end_object
        // and hand it over in finish, with the same byte index as the tree writer.
        w.member("k", bad);
        w.end_object();
        auto mine = std::move(w).finish();
        auto theirs = dump_compact(OrderedJson{{"k", bad}});
        ASSERT_FALSE(mine);
        ASSERT_FALSE(theirs);
        EXPECT_EQ(mine.error().text(), theirs.error().text());
    }
}

}  // namespace
}  // namespace vellumora
