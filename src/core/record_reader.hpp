#pragma once
// The one strict reader of records: stored files, replies of outside services and command
// arguments are read into plain structs through it, with one set of rules and error texts.
//
// A record is read from a JSON object (keys in any order; a key the record does not name is
// skipped with its value; a record's key given twice fails with "duplicate field `k`"; the first
// required field missing, in field order, fails with "missing field `k`") or from a JSON array of
// its field values in field order (a shorter array fails with "invalid length n, expected struct
// Name with k elements" unless the missing fields have defaults; a longer one with "trailing
// characters"). Any other value fails with "invalid type: <found>, expected struct Name".
// Enumerations are read from their name, or from an object with the name as its one key and
// null as its value.
//
// Read from text, the value must be the whole document (parse_strict's rules and texts) and every
// error ends with " at line L column C", where reading stopped. Read from a value that is already
// parsed (a command argument), errors carry no position, and the few rules that differ for such
// values apply (see JsonIn::variant and JsonIn::record).
//
// Pure; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora {

struct JsonKey {
    std::string name;
    std::size_t end = 0;  // offset just past the key's closing quote
};

// A JSON value with where each part of it lies in its text. Objects keep their members in the
// order written, repeated keys included.
struct JsonNode {
    // A scalar's value; for an array or an object an empty one, which gives the kind.
    Json value;
    std::vector<JsonNode> items;  // array elements, or member values in the order written
    std::vector<JsonKey> keys;    // for an object: the name of each item
    std::size_t begin = 0;        // offset of the value's first byte
    std::size_t end = 0;          // offset just past its last byte

    [[nodiscard]] bool is_array() const { return value.is_array(); }
    [[nodiscard]] bool is_object() const { return value.is_object(); }
    [[nodiscard]] bool is_container() const { return is_array() || is_object(); }
};

// Reads text as parse_strict does, except that a repeated key is kept (records refuse their own
// repeated keys; a map or a plain JSON value keeps the last).
[[nodiscard]] Result<JsonNode> parse_strict_node(std::string_view text, StrictOptions opts = {});
// The tree of an already parsed value (without positions).
[[nodiscard]] JsonNode node_of(const Json& value);

// How a record field treats a missing key, null and a short array.
enum class FieldRule : std::uint8_t {
    Required,           // missing: "missing field"; null is read (and refused by most readers)
    Optional,           // missing or null: absent; an array must still hold it (null allowed)
    Defaulted,          // missing, or past the end of an array: not read; null is read
    OptionalDefaulted,  // missing, null or past the end of an array: absent
};

class JsonIn;

struct RecordField {
    std::string_view key;
    FieldRule rule;
    // Called with the field's value unless the rule makes the field absent.
    std::function<Result<void>(const JsonIn&)> read;
};

// One value being read.
class JsonIn {
  public:
    // `text`: the document the node was read from, or nullptr for a value without positions.
    JsonIn(const JsonNode& node, const std::string_view* text) : n(&node), src(text) {}

    [[nodiscard]] const JsonNode& node() const { return *n; }
    [[nodiscard]] bool is_null() const { return n->value.is_null(); }
    [[nodiscard]] bool positioned() const { return src != nullptr; }

    // Each accepts only its own kind of value ("a string", "a boolean"); integers only integers
    // in range ("u64", "invalid value: integer `-1`, expected u64"), as core/json.hpp's as_*.
    [[nodiscard]] Result<std::string> text() const;
    [[nodiscard]] Result<bool> boolean() const;
    [[nodiscard]] Result<std::uint64_t> u64() const;
    [[nodiscard]] Result<std::uint32_t> u32() const;
    [[nodiscard]] Result<std::int64_t> i64() const;
    [[nodiscard]] Result<double> f64() const;
    [[nodiscard]] Result<float> f32() const;
    // The value as it was read, whatever it is (of a repeated key the last value).
    [[nodiscard]] Json json() const;

    // An array, each element in order ("a sequence" otherwise).
    [[nodiscard]] Result<void> list(const std::function<Result<void>(const JsonIn&)>& each) const;
    // An object, each member in the order written, a repeated key each time ("a map" otherwise).
    [[nodiscard]] Result<void> map(
        const std::function<Result<void>(const std::string&, const JsonIn&)>& each) const;
    // A record called `name` with these fields (see the top of this file). An array longer than
    // the record fails with "trailing characters" in text, with "invalid length n, expected fewer
    // elements in array" as a parsed value.
    [[nodiscard]] Result<void> record(std::string_view name,
                                      std::span<const RecordField> fields) const;
    // The index of the enumeration variant named by the value among `names`. A name that is
    // none of them fails with "unknown variant `x`, expected ..." ("`a` or `b`", "one of `a`, `b`,
    // `c`"); an object with one key whose value is not null with "invalid type: ..., expected
    // unit". Other values fail in text with "expected value"; as a parsed value with "invalid
    // type: ..., expected string or map", or, for an object without exactly one key, "invalid
    // value: map, expected map with a single key".
    [[nodiscard]] Result<std::size_t> variant(std::span<const std::string_view> names) const;

    // "invalid type: <found>, expected <expected>" where this value was read.
    [[nodiscard]] Error invalid_type(std::string_view expected) const;
    // `message` positioned after this value.
    [[nodiscard]] Error error_after(std::string message) const;

  private:
    [[nodiscard]] Error at(std::string message, std::size_t offset) const;
    [[nodiscard]] std::size_t error_offset() const;

    const JsonNode* n;
    const std::string_view* src;
};

// The expected part of an unknown-variant error for these names.
[[nodiscard]] std::string expected_variants(std::span<const std::string_view> names);

// Reads the whole of `text` as one value with `read`.
[[nodiscard]] Result<void> read_json_text(std::string_view text,
                                          const std::function<Result<void>(const JsonIn&)>& read);
// Reads an already parsed value with `read` (errors without positions).
[[nodiscard]] Result<void> read_json_value(const Json& value,
                                           const std::function<Result<void>(const JsonIn&)>& read);

// An already parsed value read as the record `name`, and as an enumeration among `names` (errors
// without positions).
[[nodiscard]] Result<void> read_record_value(const Json& value, std::string_view name,
                                             std::span<const RecordField> fields);
[[nodiscard]] Result<std::size_t> read_variant_value(const Json& value,
                                                     std::span<const std::string_view> names);

// A list of texts ("a sequence" for anything but an array, each element "a string"), and a map of
// texts held sorted by key ("a map" for anything but an object; of a repeated key the last).
[[nodiscard]] Result<std::vector<std::string>> read_text_list(const JsonIn& in);
[[nodiscard]] Result<std::map<std::string, std::string>> read_text_map(const JsonIn& in);
// The same for an already parsed value.
[[nodiscard]] Result<std::vector<std::string>> read_text_list(const Json& value);
[[nodiscard]] Result<std::map<std::string, std::string>> read_text_map(const Json& value);

// Field helpers for the common shapes: the value goes to `out`.
[[nodiscard]] RecordField text_field(std::string_view key, std::string& out,
                                     FieldRule rule = FieldRule::Required);
[[nodiscard]] RecordField optional_text_field(std::string_view key, std::optional<std::string>& out,
                                              FieldRule rule = FieldRule::Optional);
[[nodiscard]] RecordField text_list_field(std::string_view key, std::vector<std::string>& out,
                                          FieldRule rule = FieldRule::Required);
[[nodiscard]] RecordField text_map_field(std::string_view key,
                                         std::map<std::string, std::string>& out,
                                         FieldRule rule = FieldRule::Defaulted);
[[nodiscard]] RecordField optional_f64_field(std::string_view key, std::optional<double>& out,
                                             FieldRule rule = FieldRule::Optional);

// A list whose items `read_one(const JsonIn&, T&)` reads, appended to `out` in order.
template <class T, class F>
[[nodiscard]] RecordField list_field(std::string_view key, std::vector<T>& out, F read_one,
                                     FieldRule rule = FieldRule::Defaulted) {
    return RecordField{key, rule, [&out, read_one](const JsonIn& v) {
                           return v.list([&](const JsonIn& e) -> Result<void> {
                               T item;
                               TRY(read_one(e, item));
                               out.push_back(std::move(item));
                               return {};
                           });
                       }};
}

}  // namespace vellumora
