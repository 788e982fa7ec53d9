/*
 * Reads the file-type filters of a dialog request from JSON, in a strict or a lenient way. The
 * list reader hands each entry to read_filter, which finds the name and extensions and passes the
 * latter to read_extensions. Strict reading stops at the first error; lenient reading drops what
 * it cannot use and goes on.
 */
#include "platform/dialogs.hpp"

#include "core/json.hpp"

namespace vellumora::platform {

namespace {

// For ["png", 3], a lenient reading returns just "png", while a strict one fails at the 3.
std::expected<std::vector<std::string>, std::string> read_extensions(const Json& v,
                                                                     FilterReading reading) {
    std::vector<std::string> out;
    if (!v.is_array()) {
        if (reading == FilterReading::Lenient) return out;
        return std::unexpected(mismatch_detail(v, "a sequence"));
    }
    out.reserve(v.size());
    for (const auto& e : v) {
        if (e.is_string()) {
            out.push_back(e.get<std::string>());
        } else if (reading == FilterReading::Strict) {
            return std::unexpected(mismatch_detail(e, "a string"));
        }
    }
    return out;
}

// One entry; nullopt when a lenient reading leaves it out.
std::expected<std::optional<FileFilter>, std::string> read_filter(const Json& v,
                                                                  FilterReading reading) {
    const bool strict = reading == FilterReading::Strict;
    // Null means the field is absent. Strict reading returns before the end of this chain if
    // either is missing, which the dereference of name in the error branch below relies on.
    const Json* name = nullptr;
    const Json* exts = nullptr;
    if (v.is_object()) {
        if (auto it = v.find("name"); it != v.end()) name = &*it;
        if (auto it = v.find("extensions"); it != v.end()) exts = &*it;
        // The name is checked first, so an empty object reports only the missing name. Other keys
        // are ignored.
        if (strict && !name) return std::unexpected(missing_field_detail("name"));
        if (strict && !exts) return std::unexpected(missing_field_detail("extensions"));
    } else if (strict && v.is_array()) {
        if (v.size() != 2) {
            return std::unexpected(invalid_value_detail(v, "struct DialogFilter with 2 elements"));
        }
        name = &v[0];
        exts = &v[1];
    } else {
        // Nullopt inside a successful result means "skip this entry", as opposed to an error,
        // which refuses the list.
        if (!strict) return std::optional<FileFilter>{};
        return std::unexpected(mismatch_detail(v, "struct DialogFilter"));
    }
    FileFilter filter;
    if (name && name->is_string()) {
        filter.name = name->get<std::string>();
    } else if (strict) {
        return std::unexpected(mismatch_detail(*name, "a string"));
    }
    if (exts) {
        auto e = read_extensions(*exts, reading);
        if (!e) return std::unexpected(std::move(e).error());
        filter.extensions = std::move(*e);
    }
    // A lenient {} still arrives here and yields a filter with an empty name and no extensions.
    return std::optional<FileFilter>{std::move(filter)};
}

}  // namespace

std::expected<std::vector<FileFilter>, std::string> read_file_filters(const Json& filters,
                                                                      FilterReading reading) {
    std::vector<FileFilter> out;
    if (!filters.is_array()) {
        if (reading == FilterReading::Lenient) return out;
        return std::unexpected(mismatch_detail(filters, "a sequence"));
    }
    out.reserve(filters.size());
    for (const auto& f : filters) {
        auto one = read_filter(f, reading);
        if (!one) return std::unexpected(std::move(one).error());
        if (*one) out.push_back(std::move(**one));
    }
    return out;
}

}  // namespace vellumora::platform
