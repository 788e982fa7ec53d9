#pragma once
// The filter language of the vector tables, turned into SQL with bound parameters: a predicate
// from a caller never reaches a statement as text.
//
// Grammar (keywords in any case, conditions joined by AND, parentheses allowed):
//   column = value      column != value     (also <>)
//   column IN ('a', 'b', ...)               (text columns)
//   column LIKE 'pattern'                   ("%" any run, "_" one character, "\" escapes the
//                                            next character; case-sensitive)
// A value is an integer, a real (for real columns only) or a text in single quotes with a
// doubled quote for a quote. Columns are the table's own; anything else is refused with
// "invalid predicate: {text}". Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace vellumora::search::vector_db {

enum class ColumnType { Text, Int64, Float64 };

struct Column {
    std::string name;
    ColumnType type = ColumnType::Text;
};

using SqlValue = std::variant<std::string, std::int64_t, double>;

// A WHERE condition and its parameters, numbered from `first_param` in order.
struct CompiledPredicate {
    std::string sql;
    std::vector<SqlValue> params;
};

// Compiles `predicate` over `columns`; each column reference is written as `qualifier` +
// the quoted column name (qualifier "t." gives t."video_id").
[[nodiscard]] Result<CompiledPredicate> compile_predicate(std::string_view predicate,
                                                          const std::vector<Column>& columns,
                                                          int first_param,
                                                          std::string_view qualifier = "");

// A LIKE pattern as a GLOB pattern with the same matches, case-sensitive.
[[nodiscard]] std::string like_to_glob(std::string_view like);

// A column name quoted for SQL.
[[nodiscard]] std::string quote_identifier(std::string_view name);

}  // namespace vellumora::search::vector_db
