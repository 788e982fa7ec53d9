#pragma once
// The one set of reading rules of the vocabulary records (answers, analyses, briefs, settings):
// every record reader of this area is a table of fields handed to read_record.
//
// A record is read from a JSON value: an object (keys matched exactly; a key the record does not
// name is skipped with its value; the first required field missing, in field order, fails with
// "missing field `k`") or an array of its field values in field order. Text is first read with
// parse_strict, which refuses a key given twice, nesting deeper than 127 levels and anything
// after the value; a value that came parsed (a command argument) keeps the last of two equal keys.
//
// Errors, in the strict reader's words:
//   "invalid type: <found>, expected struct Name"         neither an object nor an array
//   "invalid length n, expected struct Name with k elements"  an array too short for its fields
//   "invalid length n, expected fewer elements in array"  an array longer than the record
// and each field reader's own text for a value of the wrong kind.
//
// Pure; safe from any thread.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora::vocabulary {

// How a field treats a missing key, null, and an array that ends before it.
enum class FieldRule {
    Required,           // missing or past the end: refused; null is handed to the reader
    Optional,           // missing or null: absent; an array must still hold it (null allowed)
    Defaulted,          // missing or past the end: the default stays; null is handed to the reader
    OptionalDefaulted,  // missing, null or past the end: absent
};

struct RecordField {
    std::string_view key;
    FieldRule rule;
    // Called with the field's value unless the rule makes the field absent or defaulted.
    std::function<Result<void>(const Json&)> read;
};

// Reads `value` as the record `name` ("Analysis" gives "struct Analysis" in errors).
[[nodiscard]] Result<void> read_record(const Json& value, std::string_view name,
                                       std::span<const RecordField> fields);

// The index of the enumeration value named by `value` among `names`: a string equal to a name,
// or an object whose one key is a name and whose value is null. Refused: another string
// ("unknown variant `x`, expected one of `a`, `b`" or "expected `a` or `b`"), an object whose
// one value is not null ("invalid type: ..., expected unit"), an object without exactly one key
// ("invalid value: map, expected map with a single key"), anything else ("invalid type: ...,
// expected string or map").
[[nodiscard]] Result<std::size_t> read_variant(const Json& value,
                                               std::span<const std::string_view> names);

// A JSON array whose elements are all strings.
[[nodiscard]] Result<std::vector<std::string>> read_string_list(const Json& value);
// A JSON object whose values are all strings, held sorted by key.
[[nodiscard]] Result<std::map<std::string, std::string>> read_string_map(const Json& value);
// An optional string: null gives none.
[[nodiscard]] Result<std::optional<std::string>> read_optional_string(const Json& value);

// Field helpers: the value goes to `out`.
[[nodiscard]] RecordField text_field(std::string_view key, std::string& out,
                                     FieldRule rule = FieldRule::Required);
[[nodiscard]] RecordField optional_text_field(std::string_view key, std::optional<std::string>& out,
                                              FieldRule rule = FieldRule::Optional);
[[nodiscard]] RecordField list_field(std::string_view key, std::vector<std::string>& out,
                                     FieldRule rule = FieldRule::Required);

}  // namespace vellumora::vocabulary
