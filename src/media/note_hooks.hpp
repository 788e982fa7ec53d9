#pragma once
// What deleting a library item, and saving a study note, ask of the note index: the item's legacy
// note rows are cleaned up and a note is queued for re-indexing. The search area registers an
// implementation as a state object; the entries of the media and notes areas declare it needed.

#include <cstdint>

namespace vellumora::media {

class NoteMaintenance {
  public:
    virtual ~NoteMaintenance() = default;
    // Called before an item's rows are deleted; must not block on the item's rows.
    virtual void schedule_legacy_note_cleanup(std::int64_t video_id) = 0;
    // Called after the change committed: the note the deleted item had, or the note a save
    // wrote.
    virtual void schedule_note_reindex(std::int64_t note_id) = 0;
};

}  // namespace vellumora::media
