#pragma once
// The level lookup: a list of (word, wanted part of speech) pairs rated against "dictionary.db"
// with a CEFR level and a score each. Words missing from the dictionary get a level from their
// frequency (single words) or one above their hardest word (expressions). Safe from any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_writer.hpp"
#include "core/result.hpp"
#include "vocabulary/command_records.hpp"

namespace vellumora::lexicon {

// The rated words in order of first rating; a later pair of the same word replaces the value.
struct CefrLookups {
    std::vector<std::pair<std::string, vocabulary::CefrLookup>> items;
};
void write_json(JsonWriter& w, const CefrLookups& r);

using WordPosPair = std::pair<std::string, std::optional<std::string>>;

// Opens "dictionary.db" at `path` read-only for this call ("dictionary.db not found at {path}"
// when missing). The distinct words are read in statements of at most 99 words; `trace`, when
// set, sees each such statement's text.
[[nodiscard]] Result<CefrLookups> lookup_cefr_with_pos(
    const std::filesystem::path& path, const std::vector<WordPosPair>& pairs,
    const std::function<void(std::string_view)>& trace = {});

}  // namespace vellumora::lexicon
