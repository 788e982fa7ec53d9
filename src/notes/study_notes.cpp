#include "notes/study_notes.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/note_hooks.hpp"
#include "notes/html_md.hpp"
#include "notes/note_events.hpp"
#include "notes/notes.hpp"

namespace vellumora::notes {
namespace {

class StoredStudyNotes final : public vocabulary::StudyNotes {
  public:
    explicit StoredStudyNotes(App& app) : app(app) {}

    Result<void> save_video_note(std::int64_t video_id, const std::string& html) override {
        std::optional<Note> written;
        {
            auto conn = TRY(db::db_conn(app.state<AppState>().db));
            auto tx = TRY(db::Transaction::begin(*conn));
            written = TRY(
                notes::save_video_note(*conn, video_id, html, std::max<std::int64_t>(now_ms(), 0)));
            TRY(tx.commit());
        }
        if (written) {
            emit_note_changed(app, *written);
            app.state<media::NoteMaintenance>().schedule_note_reindex(written->id);
        }
        return {};
    }

    Result<std::vector<vocabulary::StudyNoteRow>> notes_with_video_titles() override {
        auto listed = TRY(notes::notes_with_video_titles(app.state<AppState>().db));
        std::vector<vocabulary::StudyNoteRow> rows;
        rows.reserve(listed.size());
        for (auto& n : listed) {
            rows.push_back({n.video_id, std::move(n.video_title), std::move(n.body)});
        }
        return rows;
    }

    std::string strip_html_tags(std::string_view html) override {
        return notes::strip_html_tags(html);
    }
    std::string html_to_markdown(std::string_view html) override {
        return notes::html_to_markdown(html);
    }

  private:
    App& app;
};

}  // namespace

std::shared_ptr<vocabulary::StudyNotes> stored_study_notes(App& app) {
    return std::make_shared<StoredStudyNotes>(app);
}

}  // namespace vellumora::notes
