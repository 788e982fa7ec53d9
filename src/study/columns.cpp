/*
 * Reads typed columns by checking the storage type SQLite reports before fetching the value,
 * because SQLite's own getters would convert a mismatch silently. The optional readers deal with
 * NULL themselves and leave everything else to the strict reader of the same type, and the
 * narrower number readers build on the 64-bit ones. A mismatch therefore gives the same error text
 * whichever reader was called.
 */
#include "study/columns.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/sqlite.hpp"

namespace vellumora::study::columns {
namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

std::unexpected<Error> wrong_type(const db::Statement& st, int col, int type) {
    return fail(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), col,
                            st.column_name(col)));
}

}  // namespace

Result<std::int64_t> i64(const db::Statement& st, int col) {
    const int type = st.column_type(col);
    if (type != SQLITE_INTEGER) return wrong_type(st, col, type);
    return st.get_i64(col);
}

Result<std::optional<std::int64_t>> opt_i64(const db::Statement& st, int col) {
    if (st.column_type(col) == SQLITE_NULL) return std::optional<std::int64_t>{};
    return TRY(i64(st, col));
}

Result<std::uint32_t> u32_cut(const db::Statement& st, int col) {
    // The cast keeps the value modulo 2^32: 4294967297 reads as 1, and -1 as 4294967295.
    return static_cast<std::uint32_t>(TRY(i64(st, col)));
}

Result<double> f64(const db::Statement& st, int col) {
    const int type = st.column_type(col);
    // An INTEGER passes because a whole number may be stored that way, so a stored 3 reads as 3.0;
    // text such as "3" is still refused.
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return wrong_type(st, col, type);
    return st.get_f64(col);
}

Result<std::optional<double>> opt_f64(const db::Statement& st, int col) {
    // NULL has to be caught before f64, which would refuse it as a wrong type.
    if (st.column_type(col) == SQLITE_NULL) return std::optional<double>{};
    return TRY(f64(st, col));
}

Result<float> f32(const db::Statement& st, int col) {
    return static_cast<float>(TRY(f64(st, col)));
}

Result<std::optional<float>> opt_f32(const db::Statement& st, int col) {
    if (st.column_type(col) == SQLITE_NULL) return std::optional<float>{};
    return TRY(f32(st, col));
}

Result<std::string> text(const db::Statement& st, int col) {
    const int type = st.column_type(col);
    if (type != SQLITE_TEXT) return wrong_type(st, col, type);
    return st.get_text(col);
}

Result<std::optional<std::string>> opt_text(const db::Statement& st, int col) {
    if (st.column_type(col) == SQLITE_NULL) return std::optional<std::string>{};
    return TRY(text(st, col));
}

Result<std::string> text_or(const db::Statement& st, int col, const char* fallback) {
    // Only NULL gives the fallback. An empty string is returned as it is, and a number is an
    // error.
    if (st.column_type(col) == SQLITE_NULL) return std::string(fallback);
    return TRY(text(st, col));
}

}  // namespace vellumora::study::columns
