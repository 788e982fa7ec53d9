#pragma once
// The trigram indexes that narrow global search: an FTS5 table with the "trigram" tokenizer over
// the cue texts (text, second-language text, note) and one over the study notes (title, body),
// each with the source table as its external content. They only ever narrow: a statement that
// uses one still tests every candidate row with its own LIKE, ORDER BY and LIMIT, so it answers
// exactly what the scan answers, as long as the candidates hold every row that could match.
//
// Keeping an FTS5 table current from row triggers is slow (each statement that fires one makes
// FTS5 write out its pending terms), so the index covers the rows up to a high-water mark of ids,
// and the triggers only record which rows at or below it changed, in a changes table beside each
// index, with the values the index holds for the row (its old texts) when it holds any. That gives
// the invariant every reader relies on, in every committed state: a row of the source table is
// above the mark, or in the changes table, or indexed with its current texts. Candidates are
// therefore the index's matches plus every recorded change plus the rows above the mark; catching
// up folds the changes and those rows into the index, empties the changes table and raises the
// mark, in one transaction. New rows get ids above the mark, so bulk writes of cues just added
// (an import replaced by a transcription, a track promoted twice) record nothing.
//
// The tables and triggers are a cache outside the schema's versioned shape (as the cue counts
// are): present means in step, because the triggers are only ever made in a transaction that
// indexes every text afresh or folds every change in, and a rebuilt source table loses its
// triggers. A database without
// all of them is searched by scanning, and gets them at its next opening.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora {
class Runtime;
}

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::search {

// The tables the global search statements read.
inline constexpr std::string_view kCueIndex = "search_cue_index";
inline constexpr std::string_view kCueChanges = "search_cue_changes";
inline constexpr std::string_view kCueMark = "search_cue_index_mark";
inline constexpr std::string_view kNoteIndex = "search_note_index";
inline constexpr std::string_view kNoteChanges = "search_note_changes";
inline constexpr std::string_view kNoteMark = "search_note_index_mark";

// Texts indexed so far out of all texts to index: at the start of a full build, after every
// 10,000 texts and at its end.
using IndexProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// True when both indexes, their changes and mark tables and all their triggers exist.
[[nodiscard]] Result<bool> search_index_ready(db::Connection& conn);

// True when ensure_search_index has work to do: a piece is missing or changes wait.
[[nodiscard]] Result<bool> search_index_needs_upkeep(db::Connection& conn);

// When any piece is missing: drops what is left, makes the tables, indexes every cue and note,
// reporting progress, and makes the triggers. Otherwise folds the recorded changes and the rows
// above the marks into the indexes. One IMMEDIATE transaction, so nothing changes on failure and no
// writer comes between; nothing is written when there is nothing to do. Runs on the caller's
// connection, outside any transaction of the caller's.
[[nodiscard]] Result<void> ensure_search_index(db::Connection& conn,
                                               const IndexProgress& progress = {});

// An FTS5 query over a trigram index that matches at least every text the LIKE pattern
// "%{body}%" matches: the three-character pieces of each run of characters between the
// pattern's wildcards ("%", "_"), all required. None when no run holds three characters (the
// index cannot help), and for a body that is not valid UTF-8 or holds a NUL character.
[[nodiscard]] std::optional<std::string> trigram_query(std::string_view body);

// Folds recorded changes in on the runtime's blocking pool when a search finds them waiting; one
// run at a time, further requests while it runs are dropped. Safe from any thread.
class SearchIndexUpkeep : public std::enable_shared_from_this<SearchIndexUpkeep> {
  public:
    void request(Runtime& runtime, const db::DbPool& pool);

  private:
    std::atomic<bool> busy{false};
};

}  // namespace vellumora::search
