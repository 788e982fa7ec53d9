#pragma once
// The speaker library (`speakers`) and the cast of every library item (`media_entities`): reading,
// creating, changing, pinning and deleting speakers, attaching them to items, changing, merging
// and removing entities, moving cues between entities, and finding or creating the entity of a
// speaker label.
//
// A cue names its entity twice, in `subtitles.entity_id` (cleared by the database when the entity
// goes) and in the older `subtitles.speaker` (cleared by these operations). Speakers made from a
// label "Speaker " + ASCII digits are automatic (`auto_generated` = 1): never listed, deleted with
// their last entity, and turned into library speakers when an entity of theirs is renamed.
//
// Every operation that takes the pool checks one connection out with db_conn; ensure_entity_by_name
// runs on the caller's connection, inside its transaction. Operations named "one transaction"
// below leave nothing behind on failure; the others commit statement by statement. Ids that name
// no row change nothing and are no error unless said otherwise. Failures carry SQLite's text, or
// the messages quoted here. Safe from any thread; no lock of its own is held.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "subtitles/records.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::subtitles {

// ---- The library

// Library speakers (not automatic ones), most recently changed first. `image` is the stored
// file name.
[[nodiscard]] Result<std::vector<Speaker>> library_speakers(const db::DbPool& pool);
// Inserts a library speaker with media_count 0 and created_at = updated_at = now; an id that is
// taken fails with SQLite's constraint error. Answers the record made from the arguments.
[[nodiscard]] Result<Speaker> insert_speaker(const db::DbPool& pool, const std::string& id,
                                             const std::string& name, const std::string& role,
                                             std::int64_t hue,
                                             const std::optional<std::string>& image,
                                             const std::string& description,
                                             const std::string& tags, std::int64_t now);
// One transaction: every entity of the speaker takes name, role, hue, description and tags, then
// the speaker takes them with `image` (none writes NULL) and updated_at = now.
[[nodiscard]] Result<void> update_speaker_rows(const db::DbPool& pool, const std::string& id,
                                               const std::string& name, const std::string& role,
                                               std::int64_t hue,
                                               const std::optional<std::string>& image,
                                               const std::string& description,
                                               const std::string& tags, std::int64_t now);
// pinned_at = now when pinned, NULL otherwise; updated_at is not touched. Answers the value.
[[nodiscard]] Result<std::optional<std::int64_t>> update_speaker_pinned(const db::DbPool& pool,
                                                                        const std::string& id,
                                                                        bool pinned,
                                                                        std::int64_t now);
// One transaction: clears `speaker` of the cues naming one of the speaker's entities, then
// deletes the speaker (its entities and language-metrics rows go by the cascades). The picture
// files are the caller's.
[[nodiscard]] Result<void> delete_speaker_row(const db::DbPool& pool, const std::string& id);
// The stored picture file name; none for NULL and for a missing speaker.
[[nodiscard]] Result<std::optional<std::string>> speaker_image(const db::DbPool& pool,
                                                               const std::string& id);
// image = the name (none writes NULL), updated_at = now.
[[nodiscard]] Result<void> store_speaker_image_ref(const db::DbPool& pool, const std::string& id,
                                                   const std::optional<std::string>& image);
// (id, image) of every speaker whose image is still a "data:" URI, in no set order.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> speakers_with_data_images(
    const db::DbPool& pool);
// Sets image to NULL on every entity row (entities show their speaker's picture).
[[nodiscard]] Result<void> clear_entity_images(const db::DbPool& pool);

// ---- The cast of an item

// The item's entities in insertion order, each with its speaker's stored picture name.
[[nodiscard]] Result<std::vector<MediaEntity>> entities_of_video(const db::DbPool& pool,
                                                                 std::int64_t video_id);
// Casts the speaker in the item as a new entity `entity_id` with the speaker's current fields,
// then recounts the speaker's items and sets its updated_at to now. When the speaker already has
// an entity in the item, nothing is inserted and that existing entity is answered. A missing
// speaker is "Query returned no rows" (nothing written); a missing item is SQLite's foreign-key
// error.
[[nodiscard]] Result<MediaEntity> attach_speaker(const db::DbPool& pool,
                                                 const std::string& entity_id,
                                                 const std::string& speaker_id,
                                                 std::int64_t video_id);
// The entity takes the fields (the name as given). When its speaker is automatic and the name,
// trimmed, differs from the speaker's, the speaker takes the trimmed name, the role and the hue
// and becomes a library speaker (updated_at = now). A library speaker is never changed here.
[[nodiscard]] Result<void> update_entity_row(const db::DbPool& pool, const std::string& entity_id,
                                             const std::string& name, const std::string& role,
                                             std::int64_t hue, const std::string& description,
                                             const std::string& tags);
// Clears `speaker` of the item's cues naming the entity, deletes the entity (whatever its item),
// recounts its speaker and deletes the speaker when it is automatic and has no entity left (the
// failures of these last two are ignored).
[[nodiscard]] Result<void> remove_entity_from_video(const db::DbPool& pool,
                                                    const std::string& entity_id,
                                                    std::int64_t video_id);
// One item per entity of the speaker with its cue count, their summed length and the text of the
// earliest cue; most cues first, then by title.
[[nodiscard]] Result<std::vector<SpeakerMediaItem>> speaker_media(const db::DbPool& pool,
                                                                  const std::string& speaker_id);

// ---- Entities for speaker labels

// True for a trimmed label "Speaker " followed by one or more ASCII digits ("Speaker 12"; not
// "Speaker", "speaker 3", "Speaker 3a", "Speaker  3").
[[nodiscard]] bool is_diarization_label(std::string_view trimmed);

// The id of the item's entity named `label` (trimmed, exact match), else a new speaker (UUID id,
// the trimmed label, `role`, `hue`, marked automatic when `auto_generated`) attached to the item
// as a new entity (UUID id). A blank label answers none and writes nothing. Not one transaction:
// a failure after the speaker was inserted leaves that speaker behind. Callers make the entities
// of one item one call after another.
[[nodiscard]] Result<std::optional<std::string>> ensure_auto_entity(
    const db::DbPool& pool, std::int64_t video_id, std::string_view label, std::int64_t hue,
    const std::string& role, bool auto_generated);
// ensure_auto_entity for a label of imported subtitles: a diarization label gives an automatic
// speaker with the role "Speaker" whatever `role` says; any other label a library speaker.
[[nodiscard]] Result<std::optional<std::string>> ensure_entity_for_label(const db::DbPool& pool,
                                                                         std::int64_t video_id,
                                                                         std::string_view label,
                                                                         std::int64_t hue,
                                                                         const std::string& role);
// The same on the caller's connection, inside its transaction: the item's entity of the trimmed
// name, else a new speaker (automatic for a diarization label, with `role` as given, media_count
// 1) and entity. A blank name answers none.
[[nodiscard]] Result<std::optional<std::string>> ensure_entity_by_name(db::Connection& conn,
                                                                       std::int64_t video_id,
                                                                       std::string_view name,
                                                                       std::int64_t hue,
                                                                       const std::string& role);

// ---- Merging and assigning

// One transaction: the source speaker is folded into the target across the whole library and
// the language-metrics tables; wherever a uniqueness rule would break, the source's row goes.
// The target's language sources wait for the next analysis batch, which recomputes their
// periods, and its period rows without a processed source of theirs go.
// Equal ids succeed at once without touching anything. A target that names no row fails with the
// foreign-key error as soon as a row is pointed at it.
// The language-metrics area's part of a merge, run on the merge's connection inside its
// transaction; that area registers it as a state object.
class SpeakerMetricsMerge {
  public:
    virtual ~SpeakerMetricsMerge() = default;
    [[nodiscard]] virtual Result<void> merge_speaker_metrics(db::Connection& conn,
                                                             const std::string& source_id,
                                                             const std::string& target_id) = 0;
};
[[nodiscard]] Result<void> merge_speakers_tx(const db::DbPool& pool, const std::string& source_id,
                                             const std::string& target_id,
                                             SpeakerMetricsMerge& metrics);
// One transaction: the cues of the source entity (by entity_id) go to the target, the source
// entity is deleted, its speaker recounted and deleted when automatic and left without entities.
// Answers the number of cues moved. Refuses equal ids ("source and target are the same speaker")
// and an entity outside the item ("entity {id} not in video {video}", the source checked first).
[[nodiscard]] Result<std::int64_t> merge_entity_rows(const db::DbPool& pool, std::int64_t video_id,
                                                     const std::string& source_id,
                                                     const std::string& target_id);
// One transaction: every cue of the item naming the source in either column goes to the target
// and is marked edited; both entities stay. Same refusals as merge_entity_rows. Answers the
// number of cues changed.
[[nodiscard]] Result<std::int64_t> move_entity_cues(const db::DbPool& pool, std::int64_t video_id,
                                                    const std::string& source_id,
                                                    const std::string& target_id);
// The cue takes the entity in both columns (none clears them) and is marked edited. An entity is
// linked only when it is one of the cue's own item ("entity_id '{id}' does not belong to video
// {video}"); a missing cue changes nothing. One transaction.
[[nodiscard]] Result<void> set_cue_entity(const db::DbPool& pool, std::int64_t cue_id,
                                          const std::optional<std::string>& entity_id);
// One transaction: each (cue id, entity id) pair in order; is_edited is left alone.
[[nodiscard]] Result<void> set_cue_entities(
    const db::DbPool& pool, const std::vector<std::pair<std::int64_t, std::string>>& pairs);
// One transaction, before a new diarization of the item: its entities of automatic speakers
// without description and tags are removed with their cue links, and those speakers deleted when
// left without entities. Answers the number of entities removed.
[[nodiscard]] Result<std::int64_t> clear_auto_speakers(const db::DbPool& pool,
                                                       std::int64_t video_id);

// After a library item's rows went: counts the items of each of `speaker_ids` again
// (media::ItemSpeakerKeeper), their updated_at set to `now`, on the deletion's connection.
[[nodiscard]] Result<void> recount_deleted_item_speakers(
    db::Connection& conn, const std::vector<std::string>& speaker_ids, std::int64_t now);

}  // namespace vellumora::subtitles
