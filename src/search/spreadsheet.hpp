#pragma once
// The text of a workbook: every sheet in order as "# {name}" and then its used range, one line
// per row with at least one non-empty cell, cells joined by tabs. XLSX and ODS are read from
// their zip parts with libxml2, XLS with FreeXL; XLSB cannot be read here. Parts are bounded as
// in search/doc_extract. Blocking; any thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::search {

// `ext` is the lower-cased extension: "xlsx", "xlsb", "xls" or "ods". Errors: "Failed to open
// spreadsheet: {error}", "Spreadsheet has no sheets", "Spreadsheet contained no readable cells".
[[nodiscard]] Result<std::string> extract_spreadsheet_text(const std::filesystem::path& path,
                                                           std::string_view ext);

// A number as a cell shows it: a whole number below 10^16 in magnitude as an integer ("3"), any
// other in the shortest plain decimal form that reads back to the same value ("2.5", "1e-7" as
// "0.0000001").
[[nodiscard]] std::string cell_number_text(double v);

}  // namespace vellumora::search
