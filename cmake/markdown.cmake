# Markdown to HTML (CommonMark with the table and strikethrough extensions): the study notes that
# scheduled runs write.
find_library(CMARK_GFM_LIBRARY cmark-gfm REQUIRED)
find_library(CMARK_GFM_EXTENSIONS_LIBRARY cmark-gfm-extensions REQUIRED)
target_link_libraries(vellumora_core PUBLIC ${CMARK_GFM_EXTENSIONS_LIBRARY} ${CMARK_GFM_LIBRARY})
