# Notes and search: PCRE2 for the tokenizer's split patterns, zlib for PDF streams, libxml2
# for spreadsheet parts, Poppler for PDFs the scanner cannot read, FreeXL for .xls workbooks.
# Poppler is linked only into the PDF reader's module (libvellumora-pdf.so beside the programs),
# which the program opens the first time a PDF needs it (search/doc_extract).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
find_package(ZLIB REQUIRED)
target_link_libraries(vellumora_core PUBLIC
  PkgConfig::PCRE2 PkgConfig::LIBXML2 PkgConfig::FREEXL ZLIB::ZLIB)
add_library(vellumora_pdf MODULE ${CMAKE_SOURCE_DIR}/src/search/pdf_module/pdf_module.cpp)
target_link_libraries(vellumora_pdf PRIVATE PkgConfig::POPPLER_CPP)
set_target_properties(vellumora_pdf PROPERTIES OUTPUT_NAME vellumora-pdf
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(vellumora_core vellumora_pdf)
# A test program runs from its own folder: it finds the module where this build made it.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/search/doc_extract.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELLUMORA_PDF_MODULE_BUILT=\"$<TARGET_FILE:vellumora_pdf>\""
  SKIP_PRECOMPILE_HEADERS ON)
