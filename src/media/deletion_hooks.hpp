#pragma once
// What deleting a library item asks, inside the deletion's transaction, of the areas that keep
// rows about it: the notes area keeps the item's note (retitled, its embeddings dropped), the
// vocabulary keeps the item's cards (moved to the detached item) and the subtitles area counts
// the items of the item's speakers again, so that each area writes only its own tables. Each
// area registers its implementation as a state object; the deletion's command looks them up and
// hands them to delete_video_rows.
//
// The keepers of notes and cards are called on the deletion's connection inside its IMMEDIATE
// transaction, before the item's row goes, the speakers' keeper after it; a failure rolls the whole
// deletion back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
}

namespace vellumora::media {

class ItemNoteKeeper {
  public:
    virtual ~ItemNoteKeeper() = default;
    // Drops the item's note embeddings and titles its note (which outlives the item) `title`;
    // the note's id, or none when the item has no note.
    [[nodiscard]] virtual Result<std::optional<std::int64_t>> keep_item_note(
        db::Connection& conn, std::int64_t video_id, const std::string& title) = 0;
};

class ItemCardKeeper {
  public:
    virtual ~ItemCardKeeper() = default;
    // Moves the item's cards to the detached item `detached_video_id`, so they outlive it.
    [[nodiscard]] virtual Result<void> detach_item_cards(db::Connection& conn,
                                                         std::int64_t video_id,
                                                         std::int64_t detached_video_id) = 0;
};

class ItemSpeakerKeeper {
  public:
    virtual ~ItemSpeakerKeeper() = default;
    // Counts the items of each of `speaker_ids` (the speakers the deleted item had) again, their
    // updated_at set to `now`.
    [[nodiscard]] virtual Result<void> recount_item_speakers(
        db::Connection& conn, std::span<const std::string> speaker_ids, std::int64_t now) = 0;
};

struct ItemDeletionHooks {
    ItemNoteKeeper& notes;
    ItemCardKeeper& cards;
    ItemSpeakerKeeper& speakers;
};

}  // namespace vellumora::media
