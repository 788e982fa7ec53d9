#pragma once
// Reading the word lists the program carries (tab-separated UTF-8 text, a header line first):
// their data lines and fields, and a CEFR-J line as the dictionary's set-up stores it. The
// build's seed dictionary reads the CEFR-J list with the same rules, so that none of its rows
// takes a (word, part of speech) the import will add. Pure functions, safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::lexicon {

// The lines of `list` split at LF (a CR before it removed), without the first line (the header)
// and without lines that are empty after trimming white space.
[[nodiscard]] std::vector<std::string_view> list_data_lines(std::string_view list);
// The fields of a line, split at every tab.
[[nodiscard]] std::vector<std::string_view> split_tabs(std::string_view line);

// One headword of the CEFR-J list as the import inserts it.
struct CefrjRow {
    std::string word;  // one of the "/" forms, trimmed and lower-cased
    std::string pos;   // lower-cased, the auxiliary, modal, interjection and "to" kinds renamed
    std::string cefr;  // lower-cased ("a1")
    bool first_form = true;  // the first form of its line ("a.m." of "a.m./A.M./am/AM")
};
// A row for each distinct form of the line's headword, in their order, sharing the line's level
// and part of speech ("a.m./A.M./am/AM" gives "a.m." and "am"); empty forms are left out. None
// for a line of fewer than three fields or without a level.
[[nodiscard]] std::vector<CefrjRow> cefrj_rows(std::string_view line);

}  // namespace vellumora::lexicon
