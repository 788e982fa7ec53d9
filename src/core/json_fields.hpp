#pragma once
// Helpers for writing records as JSON.

#include <optional>

#include "core/json.hpp"

namespace vellumora {

// An optional field of a record in its JSON: the value, or null when there is none.
template <class T>
[[nodiscard]] OrderedJson or_null(const std::optional<T>& v) {
    return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

}  // namespace vellumora
