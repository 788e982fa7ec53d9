/*
 * Walks a tree of JsonNode through JsonIn cursors and turns it into plain values, records and
 * enumeration indexes. The tree comes either from parse_strict_node, with byte offsets, or from
 * node_of, without them. A null src marks the second kind; it drops the position from errors and
 * picks the other rules in record and variant. Containers hand each child to a callback as a new
 * JsonIn with the same src, and the first error ends the walk. A cursor only points at its node
 * and text, so both must outlive it.
 */
#include "core/record_reader.hpp"

#include <fmt/format.h>

namespace vellumora {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gives t.size() when nothing but white space is left, so the result may lie one past the last
// byte.
std::size_t skip_space(std::string_view t, std::size_t i) {
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
}

// " at line L column C" after `offset` bytes: lines count from 1, the column is the number of
// bytes read on that line.
std::string position_suffix(std::string_view t, std::size_t offset) {
    // The clamp keeps the loop below inside the text.
    if (offset > t.size()) offset = t.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (t[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format(" at line {} column {}", line, offset - line_start);
}

// Defaulted is left out on purpose: it forgives a missing field, but a null still goes to the
// field's reader.
bool absent_when_null(FieldRule rule) {
    return rule == FieldRule::Optional || rule == FieldRule::OptionalDefaulted;
}

bool has_default(FieldRule rule) {
    return rule == FieldRule::Defaulted || rule == FieldRule::OptionalDefaulted;
}

}  // namespace

// Copies the whole value recursively, so the tree does not depend on `value` afterwards. Offsets
// stay 0, which is why its cursors must carry a null src: with a text they would report false
// positions.
JsonNode node_of(const Json& value) {
    JsonNode n;
    if (value.is_array()) {
        // Only the kind is kept here; the elements live in items. Readers of a container must
        // therefore go through items, never through value.
        n.value = Json::array();
        n.items.reserve(value.size());
        for (const auto& e : value) n.items.push_back(node_of(e));
    } else if (value.is_object()) {
        n.value = Json::object();
        n.items.reserve(value.size());
        n.keys.reserve(value.size());
        for (const auto& [k, v] : value.items()) {
            // keys and items grow together, as keys[i] names items[i].
            n.keys.push_back(JsonKey{k, 0});
            n.items.push_back(node_of(v));
        }
    } else {
        n.value = value;
    }
    return n;
}

// Without a source text the offset is ignored, so callers may pass one without checking src first.
Error JsonIn::at(std::string message, std::size_t offset) const {
    if (src == nullptr) return Error(std::move(message));
    return Error(message + position_suffix(*src, offset));
}

// Reading stops after a scalar that does not fit, but before the bracket of a container.
std::size_t JsonIn::error_offset() const { return n->is_container() ? n->begin : n->end; }

Error JsonIn::invalid_type(std::string_view expected) const {
    return at(mismatch_detail(n->value, expected), error_offset());
}

Error JsonIn::error_after(std::string message) const { return at(std::move(message), n->end); }

Result<std::string> JsonIn::text() const {
    if (!n->value.is_string()) return fail(invalid_type("a string"));
    return n->value.get<std::string>();
}

Result<bool> JsonIn::boolean() const {
    if (!n->value.is_boolean()) return fail(invalid_type("a boolean"));
    return n->value.get<bool>();
}

// Containers are refused before the conversion because their error belongs at the opening bracket,
// while a scalar that does not convert is reported behind its last byte. The other number readers
// follow the same pattern.
Result<std::uint64_t> JsonIn::u64() const {
    if (n->is_container()) return fail(invalid_type("u64"));
    auto v = as_u64(n->value);
    if (!v) return fail(at(v.error().text(), n->end));
    return *v;
}

Result<std::uint32_t> JsonIn::u32() const {
    if (n->is_container()) return fail(invalid_type("u32"));
    auto v = as_u32(n->value);
    if (!v) return fail(at(v.error().text(), n->end));
    return *v;
}

Result<std::int64_t> JsonIn::i64() const {
    if (n->is_container()) return fail(invalid_type("i64"));
    auto v = as_i64(n->value);
    if (!v) return fail(at(v.error().text(), n->end));
    return *v;
}

Result<double> JsonIn::f64() const {
    if (n->is_container()) return fail(invalid_type("f64"));
    auto v = as_f64(n->value);
    if (!v) return fail(at(v.error().text(), n->end));
    return *v;
}

Result<float> JsonIn::f32() const {
    if (n->is_container()) return fail(invalid_type("f32"));
    auto v = as_f32(n->value);
    if (!v) return fail(at(v.error().text(), n->end));
    return *v;
}

// A container is rebuilt from its items, since its own value is an empty placeholder.
Json JsonIn::json() const {
    if (n->is_array()) {
        Json out = Json::array();
        for (const auto& item : n->items) out.push_back(JsonIn(item, src).json());
        return out;
    }
    if (n->is_object()) {
        Json out = Json::object();
        for (std::size_t i = 0; i < n->items.size(); ++i) {
            // Assigning by name lets a later member replace an earlier one: members a: 1 and a: 2
            // give an object with a: 2.
            out[n->keys[i].name] = JsonIn(n->items[i], src).json();
        }
        return out;
    }
    return n->value;
}

Result<void> JsonIn::list(const std::function<Result<void>(const JsonIn&)>& each) const {
    if (!n->is_array()) return fail(invalid_type("a sequence"));
    for (const auto& item : n->items) TRY(each(JsonIn(item, src)));
    return {};
}

Result<void> JsonIn::map(
    const std::function<Result<void>(const std::string&, const JsonIn&)>& each) const {
    if (!n->is_object()) return fail(invalid_type("a map"));
    for (std::size_t i = 0; i < n->items.size(); ++i) {
        TRY(each(n->keys[i].name, JsonIn(n->items[i], src)));
    }
    return {};
}

// Fields are read as they are met, so after an error the targets of earlier fields may already be
// filled; callers should not use a partly read record.
Result<void> JsonIn::record(std::string_view name, std::span<const RecordField> fields) const {
    if (n->is_object()) {
        // Records have a handful of fields; a bit per field is plenty.
        std::vector<bool> seen(fields.size(), false);
        for (std::size_t i = 0; i < n->items.size(); ++i) {
            const JsonKey& key = n->keys[i];
            std::size_t f = 0;
            while (f < fields.size() && fields[f].key != key.name) ++f;
            // An unknown key is passed over without looking at its value, and may repeat freely.
            if (f == fields.size()) continue;
            if (seen[f]) {
                // Reading stops after the key and the white space behind it.
                const std::size_t offset = src ? skip_space(*src, key.end) : 0;
                return fail(at(fmt::format("duplicate field `{}`", key.name), offset));
            }
            // Set before the null test, so a null member counts as present: a second one is still
            // a duplicate.
            seen[f] = true;
            const JsonNode& value = n->items[i];
            if (value.value.is_null() && absent_when_null(fields[f].rule)) continue;
            TRY(fields[f].read(JsonIn(value, src)));
        }
        // Runs after all members were read, so a bad value is reported ahead of a missing field.
        // Absent fields of the other rules leave their targets as the caller set them.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!seen[f] && fields[f].rule == FieldRule::Required) {
                return fail(at(missing_field_detail(fields[f].key), n->end));
            }
        }
        return {};
    }
    if (n->is_array()) {
        const std::size_t count = n->items.size();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f >= count) {
                // Optional is not enough here: it stands for null in an array but does not let the
                // element be left out.
                if (has_default(fields[f].rule)) continue;
                // The number is the index of the first field that cannot be left out, not always
                // the array's size. With rules Required, Defaulted, Required, an array of one
                // element skips index 1 and fails with length 2.
                return fail(
                    at(fmt::format("invalid length {}, expected struct {} with {} element{}", f,
                                   name, fields.size(), fields.size() == 1 ? "" : "s"),
                       n->end));
            }
            const JsonNode& value = n->items[f];
            if (value.value.is_null() && absent_when_null(fields[f].rule)) continue;
            TRY(fields[f].read(JsonIn(value, src)));
        }
        if (count > fields.size()) {
            if (src == nullptr) {
                return fail(
                    fmt::format("invalid length {}, expected fewer elements in array", count));
            }
            // Points just behind the first byte of the first surplus element: for [1,2,3] and two
            // fields that element begins at offset 5, so the column is 6.
            return fail(at("trailing characters", n->items[fields.size()].begin + 1));
        }
        return {};
    }
    return fail(invalid_type(fmt::format("struct {}", name)));
}

std::string expected_variants(std::span<const std::string_view> names) {
    if (names.empty()) return "there are no variants";
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

Result<std::size_t> JsonIn::variant(std::span<const std::string_view> names) const {
    auto find = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        return std::nullopt;
    };
    auto unknown = [&](const std::string& name) {
        return fmt::format("unknown variant `{}`, expected {}", name, expected_variants(names));
    };

    if (n->value.is_string()) {
        const auto& name = n->value.get_ref<const std::string&>();
        if (auto i = find(name)) return *i;
        return fail(at(unknown(name), n->end));
    }
    // A parsed value has its member count checked before the name; in text the name comes first,
    // then the null, then surplus members.
    if (src == nullptr) {
        if (!n->is_object()) return fail(mismatch_detail(n->value, "string or map"));
        if (n->items.size() != 1) return fail("invalid value: map, expected map with a single key");
        auto i = find(n->keys[0].name);
        if (!i) return fail(unknown(n->keys[0].name));
        const JsonIn value(n->items[0], src);
        if (!value.is_null()) return fail(value.invalid_type("unit"));
        return *i;
    }
    // In text, an object names its variant with its first key and must close after that
    // member's value; anything else is not the start of an enumeration value.
    if (!n->is_object() || n->items.empty()) {
        // An empty object fails behind its closing brace, any other value behind its first byte.
        const std::size_t offset = n->is_object() ? n->end : n->begin + 1;
        return fail(at("expected value", offset));
    }
    auto i = find(n->keys[0].name);
    if (!i) return fail(at(unknown(n->keys[0].name), n->keys[0].end));
    const JsonIn value(n->items[0], src);
    if (!value.is_null()) return fail(value.invalid_type("unit"));
    // The offset is that of the comma before the second member, past any white space.
    if (n->items.size() > 1) return fail(at("expected value", skip_space(*src, n->items[0].end)));
    return *i;
}

Result<void> read_json_text(std::string_view text,
                            const std::function<Result<void>(const JsonIn&)>& read) {
    const JsonNode root = TRY(parse_strict_node(text));
    // The cursor points at the local root and the text parameter, so `read` must not keep it, or
    // any child of it, after returning.
    return read(JsonIn(root, &text));
}

Result<void> read_json_value(const Json& value,
                             const std::function<Result<void>(const JsonIn&)>& read) {
    const JsonNode root = node_of(value);
    return read(JsonIn(root, nullptr));
}

Result<void> read_record_value(const Json& value, std::string_view name,
                               std::span<const RecordField> fields) {
    return read_json_value(value, [&](const JsonIn& in) { return in.record(name, fields); });
}

Result<std::size_t> read_variant_value(const Json& value, std::span<const std::string_view> names) {
    const JsonNode root = node_of(value);
    return JsonIn(root, nullptr).variant(names);
}

Result<std::vector<std::string>> read_text_list(const JsonIn& in) {
    std::vector<std::string> out;
    TRY(in.list([&](const JsonIn& e) -> Result<void> {
        out.push_back(TRY(e.text()));
        return {};
    }));
    return out;
}

Result<std::map<std::string, std::string>> read_text_map(const JsonIn& in) {
    std::map<std::string, std::string> out;
    TRY(in.map([&](const std::string& key, const JsonIn& v) -> Result<void> {
        // Assignment rather than insertion makes the last of a repeated key win.
        out[key] = TRY(v.text());
        return {};
    }));
    return out;
}

Result<std::vector<std::string>> read_text_list(const Json& value) {
    const JsonNode root = node_of(value);
    return read_text_list(JsonIn(root, nullptr));
}

Result<std::map<std::string, std::string>> read_text_map(const Json& value) {
    const JsonNode root = node_of(value);
    return read_text_map(JsonIn(root, nullptr));
}

// The returned field refers to `out` and to the characters of `key`, so both must outlive it; this
// holds for all the field helpers here. `out` is replaced, not appended to, and only once the
// whole list was read.
RecordField text_list_field(std::string_view key, std::vector<std::string>& out, FieldRule rule) {
    return {key, rule, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(read_text_list(v));
                return {};
            }};
}

RecordField text_map_field(std::string_view key, std::map<std::string, std::string>& out,
                           FieldRule rule) {
    return {key, rule, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(read_text_map(v));
                return {};
            }};
}

// When the rule makes the field absent the reader is not called, so `out` keeps its earlier
// content instead of being reset.
RecordField optional_f64_field(std::string_view key, std::optional<double>& out, FieldRule rule) {
    return {key, rule, [&out](const JsonIn& v) -> Result<void> {
                out = TRY(v.f64());
                return {};
            }};
}

RecordField text_field(std::string_view key, std::string& out, FieldRule rule) {
    return RecordField{key, rule, [&out](const JsonIn& in) -> Result<void> {
                           out = TRY(in.text());
                           return {};
                       }};
}

// Null leaves `out` alone only under Optional and OptionalDefaulted; under the other rules it
// reaches text() and fails as not being a string.
RecordField optional_text_field(std::string_view key, std::optional<std::string>& out,
                                FieldRule rule) {
    return RecordField{key, rule, [&out](const JsonIn& in) -> Result<void> {
                           out = TRY(in.text());
                           return {};
                       }};
}

}  // namespace vellumora
