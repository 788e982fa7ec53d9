/*
 * Fills a record from JSON by walking a table of fields in table order and handing each value it
 * finds to that field's reader closure. Object and array input go through the same table, and the
 * field's rule decides what a gap or a null does. The field helpers build table entries whose
 * closures write straight into the caller's variables, so those variables must outlive the table.
 * The first failure ends the read, and fields read before it have already been written.
 */
#include "vocabulary/record_reader.hpp"

#include <fmt/format.h>

namespace vellumora::vocabulary {

namespace {

// A skipped null never reaches the reader, so the target variable keeps whatever it held before
// the read.
bool skips_null(FieldRule rule) {
    return rule == FieldRule::Optional || rule == FieldRule::OptionalDefaulted;
}

// Asked only for arrays. An Optional field may lack its key in an object, yet an array must still
// reach it: with one Required and one Optional field, a one-element array fails with "invalid
// length 1".
bool may_end_before(FieldRule rule) {
    return rule == FieldRule::Defaulted || rule == FieldRule::OptionalDefaulted;
}

std::string expected_names(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

}  // namespace

Result<void> read_record(const Json& value, std::string_view name,
                         std::span<const RecordField> fields) {
    if (value.is_object()) {
        for (const auto& field : fields) {
            auto it = value.find(field.key);
            if (it == value.end()) {
                // The loop follows the table, not the input, so the order of keys in the JSON has
                // no influence on which error is reported.
                if (field.rule == FieldRule::Required) return fail(missing_field_detail(field.key));
                continue;
            }
            if (it->is_null() && skips_null(field.rule)) continue;
            TRY(field.read(*it));
        }
        return {};
    }
    if (value.is_array()) {
        const std::size_t n = value.size();
        // Checked before any field is read, so an array that is too long changes nothing. A short
        // one is noticed only at the first gap that matters, after earlier fields were written.
        if (n > fields.size()) {
            return fail(fmt::format("invalid length {}, expected fewer elements in array", n));
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto& field = fields[i];
            if (i >= n) {
                if (may_end_before(field.rule)) continue;
                return fail(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                        n, name, fields.size(), fields.size() == 1 ? "" : "s"));
            }
            if (value[i].is_null() && skips_null(field.rule)) continue;
            TRY(field.read(value[i]));
        }
        return {};
    }
    return fail(mismatch_detail(value, fmt::format("struct {}", name)));
}

Result<std::size_t> read_variant(const Json& value, std::span<const std::string_view> names) {
    auto find = [&](const std::string& s) -> Result<std::size_t> {
        // The index returned is the position in `names`, so the caller's list must stand in the
        // order it maps back to its own values.
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == s) return i;
        }
        return fail(fmt::format("unknown variant `{}`, expected {}", s, expected_names(names)));
    };
    if (value.is_string()) return find(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) {
            return fail(invalid_value_detail(value, "map with a single key"));
        }
        const auto it = value.begin();
        // The key is looked up before its value is examined: an unknown name holding a number is
        // reported as an unknown variant, not as a wrong type.
        const std::size_t index = TRY(find(it.key()));
        if (!it.value().is_null()) return fail(mismatch_detail(it.value(), "unit"));
        return index;
    }
    return fail(mismatch_detail(value, "string or map"));
}

Result<std::vector<std::string>> read_string_list(const Json& value) {
    if (!value.is_array()) return fail(mismatch_detail(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    // The first element that is not a string ends the read, and the strings gathered so far are
    // dropped with `out`.
    for (const auto& e : value) out.push_back(TRY(as_string(e)));
    return out;
}

Result<std::map<std::string, std::string>> read_string_map(const Json& value) {
    if (!value.is_object()) return fail(mismatch_detail(value, "a map"));
    std::map<std::string, std::string> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        out[it.key()] = TRY(as_string(it.value()));
    }
    return out;
}

Result<std::optional<std::string>> read_optional_string(const Json& value) {
    if (value.is_null()) return std::optional<std::string>{};
    return std::optional<std::string>{TRY(as_string(value))};
}

RecordField text_field(std::string_view key, std::string& out, FieldRule rule) {
    // The closure refers to the caller's variable, not to this helper's parameter, so it stays
    // usable after the return. A failed conversion leaves before the assignment and keeps the old
    // value.
    return {key, rule, [&out](const Json& v) -> Result<void> {
                out = TRY(as_string(v));
                return {};
            }};
}

RecordField optional_text_field(std::string_view key, std::optional<std::string>& out,
                                FieldRule rule) {
    return {key, rule, [&out](const Json& v) -> Result<void> {
                out = TRY(read_optional_string(v));
                return {};
            }};
}

RecordField list_field(std::string_view key, std::vector<std::string>& out, FieldRule rule) {
    return {key, rule, [&out](const Json& v) -> Result<void> {
                out = TRY(read_string_list(v));
                return {};
            }};
}

}  // namespace vellumora::vocabulary
