#pragma once
// What deleting a library item asks of the notes area: the item's legacy note rows are cleaned
// up and its note, which the deletion keeps, is queued for re-indexing. The notes area registers
// an implementation as a state object; until it does, the deletion asks nobody.

#include <cstdint>

namespace vellumora::media {

class NoteMaintenance {
  public:
    virtual ~NoteMaintenance() = default;
    // Called before an item's rows are deleted; must not block on the item's rows.
    virtual void schedule_legacy_note_cleanup(std::int64_t video_id) = 0;
    // Called after the deletion committed, with the note the item had.
    virtual void schedule_note_reindex(std::int64_t note_id) = 0;
};

}  // namespace vellumora::media
