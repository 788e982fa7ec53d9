/*
 * Registers two shared states through which other areas reach the notes store without calling its
 * functions directly.
 */
#include "notes/area.hpp"

#include "media/deletion_hooks.hpp"
#include "notes/notes.hpp"
#include "notes/study_notes.hpp"

namespace vellumora::notes {
namespace {

class ItemNotes final : public media::ItemNoteKeeper {
  public:
    Result<std::optional<std::int64_t>> keep_item_note(db::Connection& conn, std::int64_t video_id,
                                                       const std::string& title) override {
        // The namespace is needed: the plain name would find this method first and call itself.
        // The caller's connection is passed on.
        return notes::keep_item_note(conn, video_id, title);
    }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage<media::ItemNoteKeeper>(std::make_shared<ItemNotes>());
    ctx.app.states().manage<StudyNotes>(stored_study_notes(ctx.app));
    return {};
}

}  // namespace vellumora::notes
