#pragma once
// Brings an existing "dictionary.db" up to date at start: the marker table `dict_meta`, the
// column `source`, and one-time steps recorded by markers: the CEFR-J list import
// ("cefrj_imported_v1"), the later "/" spellings of its headwords for a dictionary whose import
// took only the first ("cefrj_variants_v2"), the slot-free forms of multi-word headwords
// ("slotcanon_v1") and the word-frequency import ("zipf_v1"). Without the file nothing happens.
// Messages go to standard error only.
//
// Each step runs in one write transaction with its marker, read after the write lock is taken:
// a second set-up of the same file (another process starting on the same data folder) waits up to
// two minutes for the first one's step and then finds it done, and a step cut short leaves
// neither rows nor marker, so the next start runs it whole.
//
// The one file the program makes is the first "dictionary.db" of a data folder: a copy of the
// seed the build made from WordNet (install_seed_dictionary), so that a fresh install has a
// dictionary at all. A file of that name that is there already is never touched.
//
// A list the build does not carry skips its step and leaves its marker unset, so a later build
// that carries it imports it. Runs on the caller's thread on a connection of its own.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
}

namespace vellumora::lexicon {

// The lists as UTF-8 text (tab-separated, CR LF lines, a header line first).
struct DictionaryLists {
    std::optional<std::string_view> cefrj;  // headword, pos, CEFR, ...
    std::optional<std::string_view> zipf;   // word, zipf
};
// The lists built into the program (each absent when the build did not embed it).
[[nodiscard]] DictionaryLists builtin_dictionary_lists();

void setup_dictionary(const std::filesystem::path& data_dir, const DictionaryLists& lists);

// Where the seed is installed with the program: "lexicon/dictionary.db" in the resources folder.
[[nodiscard]] std::optional<std::filesystem::path> installed_seed_dictionary();
// Copies `seed` into `data_dir` as "dictionary.db" when nothing has that name there (a broken
// link counts as something): under a temporary name in the same folder first, then renamed into
// place only if the name is still free, so two starts at once cannot both write it and a copy
// cut short leaves nothing behind. True when it copied, false when the name was taken. Fails
// with "seed dictionary {path}: not a regular file", "copy {path}: {system error}" or the
// system's text of creating or renaming the copy.
[[nodiscard]] Result<bool> install_seed_dictionary(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& seed);

[[nodiscard]] Result<bool> dict_meta_done(db::Connection& conn, std::string_view key);
[[nodiscard]] Result<void> dict_meta_set(db::Connection& conn, std::string_view key,
                                         std::string_view value);
// What an import of the CEFR-J list meets: a dictionary the list was never imported into, or one
// an import of only the first spelling of each line reached (before the "/" spellings were all
// taken), whose rows of the list are then brought to what a fresh import gives.
enum class CefrjPass { fresh, upgrade };
struct CefrjImport {
    std::int64_t inserted = 0;  // rows added
    std::int64_t filled = 0;    // rows of the same word and part of speech whose level was set
};
// Each (word, part of speech) of the list, at the first line that has it, is inserted
// ("INSERT OR IGNORE", source "cefrj"); where the table's constraints ignore it, a row of the
// same word and part of speech without a level takes the list's level. An upgrade also gives
// that level to a "cefrj" row of a later line's first spelling when the word comes first as a
// later spelling of an earlier line, as a fresh import would have. Runs in the caller's
// transaction.
[[nodiscard]] Result<CefrjImport> import_cefrj(db::Connection& conn, std::string_view list,
                                               CefrjPass pass = CefrjPass::fresh);
// Both run in the caller's transaction.
[[nodiscard]] Result<void> import_zipf_table(db::Connection& conn, std::string_view list);
[[nodiscard]] Result<void> migrate_slot_canonical(db::Connection& conn);

}  // namespace vellumora::lexicon
