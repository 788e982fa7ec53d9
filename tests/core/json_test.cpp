/*
 * Checks JSON text in both directions: values written compactly or indented, and text read under
 * strict rules and then through typed readers. The writing tests compare results with fixed
 * strings, with std::to_chars digits, or with nlohmann's own dump where the two should agree. The
 * parsing tests pin the exact error wording along with its line and column, so a change of message
 * or of position counting shows up here. The typed-reader tests mostly feed on parsed documents,
 * because the readers depend on the parser keeping integers and reals apart.
 */
#include "core/json.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

// The significant digits of a decimal text: "0.00125" and "1.25e-3" both give "125".
std::string significant_digits(std::string_view text) {
    // Sign, point and exponent are dropped, so two notations of one number compare equal:
    // "33561970.0" and "3.356197e+07" both give "3356197". The scale is lost as well, which is why
    // the sweeps also read the text back.
    std::string digits;
    for (char c : text) {
        // The exponent's own digits must not be collected, or 1.25e-3 would give 1253.
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9') digits += c;
    }
    const auto first = digits.find_first_not_of('0');
    // Zero has no significant digit left to keep. Returning here also guarantees that the erase of
    // trailing zeros below finds a nonzero digit.
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

TEST(JsonF32, WritesShortestRoundTripForm) {
    // The table covers the switch between plain and exponent notation at both ends: 0.0000125
    // stays plain while 1e-7 does not, and 16777216.0 stays plain while 1e16 does not. 33561970
    // lies midway between the floats 33561968 and 33561972, and reading resolves the tie to the
    // even mantissa, which is the first.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},
        {1.0f, "1.0"},
        {-2.5f, "-2.5"},
        {0.0f, "0.0"},
        {16777216.0f, "16777216.0"},
        {33561968.0f, "33561970.0"},  // the fewest digits that read back, not the exact value
        {3.4028235e38f, "3.4028235e38"},
        {1e16f, "1e16"},
        {1.25e-5f, "0.0000125"},
        {0.0010005344f, "0.0010005344"},  // nlohmann's own dump gives 0.0010005344000000001
        {1e-7f, "1e-7"},
        {-0.0f, "-0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f32_to_string(c.value), c.text);
        EXPECT_EQ(dump_compact(json_f32(c.value)).value(), c.text);
        float back = 0;
        std::from_chars(c.text, c.text + std::strlen(c.text), back);
        // Negative zero equals zero here, so its sign is guarded by the text comparisons above and
        // not by this one.
        EXPECT_EQ(back, c.value) << c.text;
    }
    EXPECT_EQ(
        dump_compact(json_f32_array(std::vector<float>{0.1f, 0.2f, 1.0f, 0.3333333f})).value(),
        "[0.1,0.2,1.0,0.3333333]");
    // Through the float serializer as well, into an ordered object.
    OrderedJson o;
    // A float simply widened to double would print as 0.10000000149011612. Getting 0.1 back shows
    // that plain assignment keeps the float's own shortest digits, and b ahead of a shows the
    // insertion order.
    o["b"] = 0.1f;
    o["a"] = json_f32_array(std::vector<float>{0.7f});
    EXPECT_EQ(dump_compact(o).value(), R"({"b":0.1,"a":[0.7]})");
}

TEST(JsonF32, NonFiniteIsWrittenAsNull) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // JSON has no spelling for NaN or infinity, so the document gets null, whereas f32_to_string
    // below still names the value.
    EXPECT_EQ(dump_compact(json_f32_array(std::vector<float>{nan, inf, -inf})).value(),
              "[null,null,null]");
    EXPECT_EQ(f32_to_string(nan), "NaN");
    EXPECT_EQ(f32_to_string(-inf), "-inf");
}

// Every real written must carry exactly the shortest digits that read back to the same value:
// for floats those of the float, for doubles those of the double.
TEST(JsonF32, SweepOfBitPatternsKeepsShortestDigits) {
    int checked = 0;
    // The pattern 0x7f800000 is positive infinity, so the loop visits positive finite floats,
    // subnormals included. The odd step of 4093 varies the low mantissa bits too and gives about
    // 522,600 samples, just above the floor checked after the loop.
    for (std::uint64_t bits = 1; bits < 0x7f800000u; bits += 4093) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        char buf[32];
        // Without a precision argument, std::to_chars gives the shortest digits that read back to
        // the same float, which makes it the reference here. Its notation differs from the
        // writer's, hence the comparison by digits.
        auto end = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific).ptr;
        const std::string text = dump_compact(json_f32(f)).value();
        ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(buf, end - buf)))
            << text;
        float back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, f) << text;
        ++checked;
    }
    EXPECT_GT(checked, 500000);

    // A fixed seed repeats the same 200,000 doubles on each run. It must not be zero, since the
    // shift and xor steps would then yield zero for ever.
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double d = std::bit_cast<double>(x);
        // Random bits can form an infinity or NaN; these are written as null and have no digits to
        // compare.
        if (!std::isfinite(d)) continue;
        char buf[40];
        auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
        const std::string text = dump_compact(Json(d)).value();
        ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(buf, end - buf)))
            << text;
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, d) << text;
    }
}

TEST(JsonDump, CompactAndPrettyForms) {
    OrderedJson o;
    o["z"] = 1;
    o["a"] = OrderedJson::array({true, nullptr, "x\ny", -7, 2.5});
    // An empty container stays on one line as {} even in the indented form.
    o["e"] = OrderedJson::object();
    EXPECT_EQ(dump_compact(o).value(), R"({"z":1,"a":[true,null,"x\ny",-7,2.5],"e":{}})");
    EXPECT_EQ(dump_pretty(o).value(),
              "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    \"x\\ny\",\n    -7,\n"
              "    2.5\n  ],\n  \"e\": {}\n}");
    // Unlike OrderedJson, Json sorts its keys, so z is written after a although it was given
    // first.
    Json sorted = {{"z", 1}, {"a", 2}};
    EXPECT_EQ(dump_compact(sorted).value(), R"({"a":2,"z":1})");
    EXPECT_EQ(dump_pretty(Json::array()).value(), "[]");
    EXPECT_EQ(dump_compact(Json(std::numeric_limits<double>::quiet_NaN())).value(), "null");

    // Apart from reals, the text is exactly nlohmann's.
    const Json doc =
        Json::parse(R"({"t":"\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u00e9\u4e2d\ud83d\ude00",
        "n":[0,-9223372036854775808,18446744073709551615,[],{},[[{"k":[null,false]}]]],
        "k\u0000ey":{"b":{},"a":[1]}})");
    // The document holds no reals on purpose, as their notation may differ from nlohmann's. It
    // does hold the integer extremes, escapes, nested empty containers and a key with a NUL
    // inside, where the text has to match exactly.
    EXPECT_EQ(dump_compact(doc).value(), doc.dump());
    EXPECT_EQ(dump_pretty(doc).value(), doc.dump(2));
}

TEST(JsonDump, InvalidUtf8IsAnErrorNotAThrow) {
    const Json bad = {{"k", std::string("a\xff")}};
    auto compact = dump_compact(bad);
    ASSERT_FALSE(compact.has_value());
    EXPECT_EQ(compact.error().text(), "invalid UTF-8 byte at index 1: 0xFF");
    OrderedJson ordered;
    // A lone lead byte at the end of a string is reported as incomplete rather than invalid, with
    // the last byte in place of an index.
    ordered["k"] = std::string("\xc3");
    auto pretty = dump_pretty(ordered);
    ASSERT_FALSE(pretty.has_value());
    EXPECT_EQ(pretty.error().text().find("[json.exception"), std::string::npos);
    EXPECT_EQ(pretty.error().text(), "incomplete UTF-8 string; last byte: 0xC3");
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"\xc3\x28", "invalid UTF-8 byte at index 1: 0x28"},
        {"ok\xc0\xaf", "invalid UTF-8 byte at index 2: 0xC0"},        // overlong
        {"\xed\xa0\x80", "invalid UTF-8 byte at index 1: 0xA0"},      // surrogate
        {"\xf4\x90\x80\x80", "invalid UTF-8 byte at index 1: 0x90"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        // The index counts bytes within the faulty string and not within the output: the opening
        // bracket and quote written before it do not shift it. In "ok\xc0\xaf" the fault is
        // therefore at 2.
        auto r = dump_compact(Json::array({c.text}));
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().text(), c.error);
        try {  // the same wording as nlohmann's own writer
            (void)Json(c.text).dump();
            // Reached when nlohmann's dump does not throw, which would leave the wording
            // comparison below without having run.
            ADD_FAILURE() << c.error;
        } catch (const Json::type_error& e) {
            EXPECT_EQ(e.what(), std::string("[json.exception.type_error.316] ") + c.error);
        }
    }
    EXPECT_EQ(dump_compact(Json("\xf0\x9f\x98\x80")).value(), "\"\xf0\x9f\x98\x80\"");
}

TEST(ParseStrict, AcceptsWellFormedDocuments) {
    const char* docs[] = {
        "{}",
        "[]",
        " \t\r\n{\"a\":[1,2,{\"b\":null}],\"c\":\"\\u00e9\"} \n",
        "\"text\"",
        "-0.5e-3",
        "true",
        "[{\"a\":1},{\"a\":2}]",  // the same key in sibling objects is no repeat
        "{\"a\":{\"a\":{\"a\":1}}}",
    };
    for (const char* doc : docs) {
        auto v = parse_strict(doc);
        ASSERT_TRUE(v.has_value()) << doc << ": " << v.error().text();
        // For well-formed input without repeated keys, the strict reader must build the same value
        // as nlohmann's parser.
        EXPECT_EQ(*v, Json::parse(doc)) << doc;
    }
}

TEST(ParseStrict, NumbersKeepTheKindTheyWereWrittenIn) {
    auto v = parse_strict(R"([3, -3, 3.0, 1e3, 18446744073709551615, 18446744073709551616])");
    ASSERT_TRUE(v.has_value()) << v.error().text();
    const Json& a = *v;
    // In nlohmann, is_number_integer holds for signed and unsigned integers alike; the typed
    // readers rely on this split from reals to refuse 3.0 as an i64.
    EXPECT_TRUE(a[0].is_number_integer() && !a[0].is_number_float());
    EXPECT_TRUE(a[1].is_number_integer());
    EXPECT_TRUE(a[2].is_number_float());
    EXPECT_TRUE(a[3].is_number_float());
    EXPECT_TRUE(a[4].is_number_unsigned());
    EXPECT_TRUE(a[5].is_number_float());  // beyond 64 bits
    // The kinds survive writing: 1e3 comes back as 1000.0 with its point, and 2^64, one past the
    // unsigned range, as a rounded real.
    EXPECT_EQ(dump_compact(a).value(),
              "[3,-3,3.0,1000.0,18446744073709551615,1.8446744073709552e19]");
}

// Lines and columns count from 1, and a column is that of the last character consumed. In
// {"a":1,"a":2} the repeated key is known once its closing quote is read, at column 10. Input that
// ends early reports the last character present, so "[1" gives column 2 and an empty text column
// 0. After a newline the count restarts.
TEST(ParseStrict, RefusesWithTextAndPosition) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
        {"{\n  \"k\": {\"x\": 1,\n  \"x\": 2}\n}", "duplicate field `x` at line 3 column 5"},
        {R"([{"a":[{"id":1,"id":1}]}])", "duplicate field `id` at line 1 column 19"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"1x", "trailing characters at line 1 column 2"},
        {"[1]\n]", "trailing characters at line 2 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
        {R"({"a)", "EOF while parsing a string at line 1 column 3"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {R"({"a":})", "expected value at line 1 column 6"},
        {"[tx]", "expected ident at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[\"a\x01\"]",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {R"("\q")", "invalid escape at line 1 column 3"},
    };
    for (const auto& c : cases) {
        auto v = parse_strict(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().text(), c.error) << c.text;
    }
}

TEST(ParseStrict, NestingLimit) {
    // Builds depth containers around a single 0. An array level adds one character before the
    // value and an object level five, which explains the two columns expected below.
    auto nested = [](std::size_t depth, bool objects) {
        std::string s;
        for (std::size_t i = 0; i < depth; ++i) s += objects ? "{\"k\":" : "[";
        s += "0";
        for (std::size_t i = 0; i < depth; ++i) s += objects ? "}" : "]";
        return s;
    };
    EXPECT_TRUE(parse_strict(nested(kStrictMaxDepth, false)).has_value());
    EXPECT_TRUE(parse_strict(nested(kStrictMaxDepth, true)).has_value());

    auto arrays = parse_strict(nested(kStrictMaxDepth + 1, false));
    ASSERT_FALSE(arrays.has_value());
    // The error points at the opening character that goes one level too deep. Column 128 puts the
    // limit at 127 levels, and for objects 127 × 5 + 1 gives 636.
    EXPECT_EQ(arrays.error().text(), "recursion limit exceeded at line 1 column 128");
    auto objects = parse_strict(nested(kStrictMaxDepth + 1, true));
    ASSERT_FALSE(objects.has_value());
    EXPECT_EQ(objects.error().text(), "recursion limit exceeded at line 1 column 636");

    const StrictOptions deeper{.max_depth = 128};
    EXPECT_TRUE(parse_strict(nested(128, false), deeper).has_value());
    EXPECT_FALSE(parse_strict(nested(129, false), deeper).has_value());
    // The brackets are never closed, so this text is refused in any case. What counts is that the
    // call returns an error for input whose unbounded descent could exhaust the stack.
    EXPECT_FALSE(parse_strict(std::string(100000, '['), deeper).has_value());
}

TEST(ParseStrict, OrderedVariantKeepsKeyOrderAndTheSameRules) {
    auto v = parse_strict_ordered(R"({"z":1,"a":{"y":2.0,"b":[]}})");
    ASSERT_TRUE(v.has_value()) << v.error().text();
    EXPECT_EQ(dump_compact(*v).value(), R"({"z":1,"a":{"y":2.0,"b":[]}})");
    auto dup = parse_strict_ordered(R"({"z":1,"a":{"y":2,"y":3}})");
    ASSERT_FALSE(dup.has_value());
    // The repeat is judged within the inner object, and the column is again that of the second
    // key's closing quote.
    EXPECT_EQ(dup.error().text(), "duplicate field `y` at line 1 column 21");
    EXPECT_FALSE(parse_strict_ordered("[] []").has_value());
}

TEST(JsonDescribe, NamesKindAndValue) {
    struct Case {
        Json value;
        const char* text;
    } cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {false, "boolean `false`"},
        {5, "integer `5`"},
        {-1, "integer `-1`"},
        {std::numeric_limits<std::uint64_t>::max(), "integer `18446744073709551615`"},
        {3.0, "floating point `3.0`"},
        {1e3, "floating point `1000.0`"},
        {0.1, "floating point `0.1`"},
        {-1.5, "floating point `-1.5`"},
        {1e16, "floating point `1e16`"},
        {1e15, "floating point `1000000000000000.0`"},
        {1.5e-7, "floating point `1.5e-7`"},
        {0.00012, "floating point `0.00012`"},
        {"abc", "string \"abc\""},
        {"a\"b\\c\n\x01", "string \"a\\\"b\\\\c\\n\\u{1}\""},
        {Json::array({1}), "sequence"},
        {Json::object(), "map"},
    };
    // Integers print bare while reals keep a point or an exponent, so a message can tell 3 from
    // 3.0. The switch to exponents matches the writer's: 1e15 is spelled out and 1e16 is not.
    for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.text);
    // Two wordings are kept apart: "invalid type" for a value of the wrong kind, and "invalid
    // value" for the right kind outside the target's range.
    EXPECT_EQ(mismatch_detail(Json(3.0), "i64"),
              "invalid type: floating point `3.0`, expected i64");
    EXPECT_EQ(invalid_value_detail(Json(-1), "u64"), "invalid value: integer `-1`, expected u64");
}

TEST(JsonTypedReaders, AcceptAndRefuseByKindAndRange) {
    auto doc = parse_strict(R"({"int":3,"real":3.0,"exp":1e3,"neg":-1,"big":4294967296,
        "huge":9223372036854775808,"f":0.1,"over":1e39,"s":"x","b":true,"n":null})");
    ASSERT_TRUE(doc.has_value()) << doc.error().text();
    const Json& o = *doc;

    EXPECT_EQ(get_i64(o, "int").value(), 3);
    EXPECT_EQ(get_i64(o, "neg").value(), -1);
    EXPECT_EQ(get_u32(o, "int").value(), 3u);
    // 9223372036854775808 is 2^63, one past the i64 maximum: u64 takes it here, and i64 refuses it
    // below as out of range.
    EXPECT_EQ(get_u64(o, "huge").value(), 9223372036854775808ull);
    // An integer is accepted where a real is wanted, but the reverse is refused even for a whole
    // number such as 3.0.
    EXPECT_EQ(get_f64(o, "int").value(), 3.0);
    EXPECT_EQ(get_f64(o, "exp").value(), 1000.0);
    EXPECT_EQ(get_f32(o, "f").value(), 0.1f);
    EXPECT_EQ(get_string(o, "s").value(), "x");
    EXPECT_TRUE(get_bool(o, "b").value());

    struct Refusal {
        Result<std::int64_t> (*reader)(const Json&, std::string_view);
        const char* key;
        const char* error;
    } int_refusals[] = {
        {get_i64, "real", "invalid type: floating point `3.0`, expected i64"},
        {get_i64, "exp", "invalid type: floating point `1000.0`, expected i64"},
        {get_i64, "huge", "invalid value: integer `9223372036854775808`, expected i64"},
        {get_i64, "s", "invalid type: string \"x\", expected i64"},
        {get_i64, "n", "invalid type: null, expected i64"},
        {get_i64, "missing", "missing field `missing`"},
    };
    for (const auto& r : int_refusals) {
        auto v = r.reader(o, r.key);
        ASSERT_FALSE(v.has_value()) << r.key;
        EXPECT_EQ(v.error().text(), r.error);
    }
    EXPECT_EQ(get_u64(o, "neg").error().text(), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(get_u32(o, "big").error().text(),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(get_u32(o, "neg").error().text(), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(get_i32(o, "big").error().text(),
              "invalid value: integer `4294967296`, expected i32");
    EXPECT_EQ(get_f32(o, "over").error().text(),
              "invalid value: floating point `1e39`, expected f32");
    EXPECT_EQ(get_f64(o, "b").error().text(), "invalid type: boolean `true`, expected f64");
    // The plain readers treat null as a wrong type; the optional ones in the next test treat it as
    // absent.
    EXPECT_EQ(get_string(o, "n").error().text(), "invalid type: null, expected a string");
    EXPECT_EQ(get_bool(o, "int").error().text(), "invalid type: integer `3`, expected a boolean");
    EXPECT_EQ(get_i64(Json::array(), "x").error().text(), "invalid type: sequence, expected a map");
    // Values built in code: a positive integer stored as signed still reads as unsigned.
    EXPECT_EQ(as_u32(Json(std::int64_t{7})).value(), 7u);
    // As a double, 3.4028235e38 is slightly above the largest float, yet it rounds to it. A range
    // check made before that rounding would refuse a number that the float writer itself produces.
    EXPECT_EQ(as_f32(Json(3.4028235e38)).value(), std::numeric_limits<float>::max());
}

TEST(JsonTypedReaders, OptionalFormsTreatMissingAndNullAsAbsent) {
    const Json o = Json::parse(R"({"n":null,"i":4,"r":2.5,"s":"t"})");
    // The outer result carries failure and the inner optional carries absence, so value() succeeds
    // here and yields an empty optional.
    EXPECT_EQ(opt_i64(o, "missing").value(), std::nullopt);
    EXPECT_EQ(opt_string(o, "n").value(), std::nullopt);
    EXPECT_EQ(opt_i64(o, "i").value(), 4);
    EXPECT_EQ(opt_f64(o, "i").value(), 4.0);
    EXPECT_EQ(opt_string(o, "s").value(), "t");
    // A key that is present with the wrong kind is still an error; it must not pass for an absent
    // one.
    EXPECT_EQ(opt_i64(o, "r").error().text(), "invalid type: floating point `2.5`, expected i64");
    EXPECT_EQ(opt_bool(o, "s").error().text(), "invalid type: string \"t\", expected a boolean");
}

}  // namespace
}  // namespace vellumora
