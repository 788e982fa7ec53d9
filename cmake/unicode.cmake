# Full Unicode case mapping, normal forms, character categories and grapheme clusters
# (core/unicode) come from ICU.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(vellumora_core PUBLIC PkgConfig::ICU)
