#pragma once
// Typed column reads for the study area's stores: a column whose stored type does not fit the
// field fails the whole read with "Invalid column type {Integer|Real|Text|Blob|Null} at index:
// {i}, name: {name}" (NULL in a field that is not optional, a REAL where an integer is expected,
// text where a number is expected); an INTEGER where a real is expected is converted.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vellumora::db {
class Statement;
}

namespace vellumora::study::columns {

[[nodiscard]] Result<std::int64_t> i64(const db::Statement& st, int col);
[[nodiscard]] Result<std::optional<std::int64_t>> opt_i64(const db::Statement& st, int col);
// A 64-bit integer cut to its low 32 bits, with no range check.
[[nodiscard]] Result<std::uint32_t> u32_cut(const db::Statement& st, int col);
[[nodiscard]] Result<double> f64(const db::Statement& st, int col);
[[nodiscard]] Result<std::optional<double>> opt_f64(const db::Statement& st, int col);
[[nodiscard]] Result<float> f32(const db::Statement& st, int col);
[[nodiscard]] Result<std::optional<float>> opt_f32(const db::Statement& st, int col);
[[nodiscard]] Result<std::string> text(const db::Statement& st, int col);
[[nodiscard]] Result<std::optional<std::string>> opt_text(const db::Statement& st, int col);
// Text, with `fallback` for NULL.
[[nodiscard]] Result<std::string> text_or(const db::Statement& st, int col, const char* fallback);

}  // namespace vellumora::study::columns
