#pragma once
// JSON for the whole program: the value types, writing (compact and pretty, 32-bit reals in their
// shortest form), the one strict reader of stored and received text, and the typed readers of
// single values whose error texts every record reader and the command frame share.
//
// All functions are pure and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_f32.hpp"
#include "core/result.hpp"

namespace vellumora {

using Json = nlohmann::json;
// For output whose key order matters: keys stay in insertion order (Json sorts them).
using OrderedJson = nlohmann::ordered_json;

// The double to store for a float: the one nearest to the float's shortest round-trip text, so
// that 0.1f is written 0.1, not 0.10000000149011612. NaN and infinities pass through unchanged
// and are written as null.
[[nodiscard]] double f32_for_json(float value);
// The JSON number for a float, as above.
[[nodiscard]] Json json_f32(float value);
// A JSON array of floats, each as above. Assignable to an OrderedJson as well.
[[nodiscard]] Json json_f32_array(std::span<const float> values);
// The float as dump_compact writes it: "0.1", "1.0", "3.4028235e38". A value that is not finite
// gives "NaN", "inf" or "-inf" (JSON output writes null for those).
[[nodiscard]] std::string f32_to_string(float value);

// The program's JSON writers; use them rather than nlohmann's dump(), whose reals are not always
// in their shortest form. Compact text has no white space at all. Reals are written with the
// shortest digits that read back to the same double, ".0" on whole numbers and an exponent only
// from 1e16 up or below 1e-5 ("1e16", "1.5e-7"); NaN and infinities as null. Texts escape '"',
// '\\', \b \f \n \r \t and other control characters as \u00xx, everything else as UTF-8.
// Fails only when a text is not UTF-8, with the writer's message ("invalid UTF-8 byte at index 1:
// 0xFF", "incomplete UTF-8 string; last byte: 0xC3").
[[nodiscard]] Result<std::string> dump_compact(const Json& value);
[[nodiscard]] Result<std::string> dump_compact(const OrderedJson& value);
// Pretty text for files: two-space indentation, "key": value, no line feed after the last
// character. Empty containers are written "{}" and "[]". Fails as dump_compact does.
[[nodiscard]] Result<std::string> dump_pretty(const Json& value);
[[nodiscard]] Result<std::string> dump_pretty(const OrderedJson& value);

// Arrays and objects may nest this many levels, the outermost counting as the first.
inline constexpr std::size_t kStrictMaxDepth = 127;

struct StrictOptions {
    std::size_t max_depth = kStrictMaxDepth;
};

// Reads text that must be exactly one JSON value, optionally surrounded by white space (space,
// tab, line feed, carriage return). Numbers keep the kind they were written in: "3" is an
// integer, "3.0" and "1e3" are reals; an integer too large for 64 bits is read as a real. A
// leading UTF-8 byte order mark is skipped.
// Refuses, with the text below followed by " at line L column C" (lines count from 1; the column
// is the number of bytes read on that line, so an empty text fails at line 1 column 0):
//   "duplicate field `k`"          a key given twice in one object (at any depth)
//   "recursion limit exceeded"     nesting deeper than opts.max_depth
//   "trailing characters"          anything but white space after the value
//   "number out of range"          a real too large for a double
//   "EOF while parsing a value"    (also "... a list", "... an object", "... a string")
//   syntax errors: "expected value", "expected ident", "expected `:`", "expected `,` or `]`",
//   "expected `,` or `}`", "key must be a string", "trailing comma", "invalid number",
//   "invalid escape", "control character (\u0000-\u001F) found while parsing a string",
//   "invalid unicode code point"; anything else in the underlying parser's words.
// Nothing of a refused document is returned.
[[nodiscard]] Result<Json> parse_strict(std::string_view text, StrictOptions opts = {});
// The same, keeping object keys in the order written.
[[nodiscard]] Result<OrderedJson> parse_strict_ordered(std::string_view text,
                                                       StrictOptions opts = {});

// What a value is, for error texts: "null", "boolean `true`", "integer `5`", "integer `-1`",
// "floating point `3.0`" (shortest form, ".0" on whole numbers, exponent only outside 1e-5..1e16,
// e.g. "1e300"), "string \"abc\"" (quotes, backslashes and control characters escaped),
// "sequence", "map".
[[nodiscard]] std::string describe_json_value(const Json& value);
// "invalid type: <found>, expected <expected>".
[[nodiscard]] std::string mismatch_detail(const Json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>".
[[nodiscard]] std::string invalid_value_detail(const Json& found, std::string_view expected);
// "missing field `<key>`".
[[nodiscard]] std::string missing_field_detail(std::string_view key);

// Integers accept only JSON integers (3.0 and 1e3 are refused as "invalid type: floating point
// `3.0`, expected i64") inside the type's range (outside: "invalid value: integer `-1`, expected
// u64"). Reals accept integers and reals; f32 refuses a finite value beyond its range. Texts and
// booleans accept only their own kind ("a string", "a boolean"). Null is an invalid type.

[[nodiscard]] Result<std::int64_t> as_i64(const Json& value);
[[nodiscard]] Result<std::int32_t> as_i32(const Json& value);
[[nodiscard]] Result<std::uint64_t> as_u64(const Json& value);
[[nodiscard]] Result<std::uint32_t> as_u32(const Json& value);
[[nodiscard]] Result<double> as_f64(const Json& value);
[[nodiscard]] Result<float> as_f32(const Json& value);
[[nodiscard]] Result<std::string> as_string(const Json& value);
[[nodiscard]] Result<bool> as_bool(const Json& value);

// get_*: the key must be present ("missing field `key`"); its value is read as by as_*.
// opt_*: a missing key or a null value gives std::nullopt; any other value is read as by as_*.
// The error texts do not name the key beyond "missing field": callers that need the key in the
// text wrap the error. An `obj` that is not an object fails with "invalid type: ..., expected a
// map".

[[nodiscard]] Result<std::int64_t> get_i64(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::int32_t> get_i32(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::uint64_t> get_u64(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::uint32_t> get_u32(const Json& obj, std::string_view key);
[[nodiscard]] Result<double> get_f64(const Json& obj, std::string_view key);
[[nodiscard]] Result<float> get_f32(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::string> get_string(const Json& obj, std::string_view key);
[[nodiscard]] Result<bool> get_bool(const Json& obj, std::string_view key);

[[nodiscard]] Result<std::optional<std::int64_t>> opt_i64(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::optional<std::int32_t>> opt_i32(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::optional<std::uint64_t>> opt_u64(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::optional<std::uint32_t>> opt_u32(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::optional<double>> opt_f64(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::optional<float>> opt_f32(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::optional<std::string>> opt_string(const Json& obj, std::string_view key);
[[nodiscard]] Result<std::optional<bool>> opt_bool(const Json& obj, std::string_view key);

}  // namespace vellumora
