# Notes and search: PCRE2 for the tokenizer's split patterns, zlib for PDF streams, libxml2
# for spreadsheet parts, Poppler for PDFs the scanner cannot read, FreeXL for .xls workbooks.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
find_package(ZLIB REQUIRED)
target_link_libraries(vellumora_core PUBLIC
  PkgConfig::PCRE2 PkgConfig::LIBXML2 PkgConfig::POPPLER_CPP PkgConfig::FREEXL ZLIB::ZLIB)
