#pragma once
// Writing many cues of one item in one transaction: replacing its cues, promoting a track.
//
// The search index's cue triggers (search/search_index) record each written cue row by row, and
// a trigger run per row costs about as much as the row's own write. Within a batch they step
// aside for the item: `begin` records every cue the item has with the texts the index holds for
// it, `finish` records every cue of the item it has not recorded yet as not indexed, and the
// triggers leave the item's inserts and deletes alone in between. The changes table ends exactly
// as the triggers would have left it, apart from cues that came and went within the batch (never
// indexed, so nothing to record).
//
// The pause is a row in the table "search_cue_pause" that the triggers test. It lives only inside
// the caller's transaction: `finish` removes it, and a rollback takes it with the rest.

#include <cstdint>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
}  // namespace vellumora::db

namespace vellumora::media {

class CueBatch {
  public:
    // Inside the caller's write transaction (an error outside one). Does nothing, nor does
    // `finish`, in a database whose search index is not made (it is built afresh from the cues
    // once it is).
    [[nodiscard]] static Result<CueBatch> begin(db::Connection& conn, std::int64_t video_id);

    // Before the transaction commits, on the same connection.
    [[nodiscard]] Result<void> finish();

  private:
    CueBatch(db::Connection* conn, std::int64_t video_id) : conn_(conn), video_id_(video_id) {}

    db::Connection* conn_;  // null when there is no index to keep
    std::int64_t video_id_;
};

}  // namespace vellumora::media
