/*
 * Connects the StudyNotes interface to the notes' database functions and builds the searchable
 * list of study notes. A save runs in a transaction, and only after the commit are the change
 * event and the re-indexing sent. study_notes_list works on rows already loaded: it filters them
 * by the query, gives each a sort key, cuts a preview, and returns the items in order of rank.
 */
#include "notes/study_notes.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/note_hooks.hpp"
#include "notes/html_md.hpp"
#include "notes/note_events.hpp"
#include "notes/notes.hpp"

namespace vellumora::notes {
namespace {

class StoredStudyNotes final : public StudyNotes {
  public:
    explicit StoredStudyNotes(App& app) : app(app) {}

    Result<void> save_video_note(std::int64_t video_id, const std::string& html) override {
        // Declared outside the block so the result outlives the transaction and the connection,
        // which both end before anything is announced.
        std::optional<Note> written;
        {
            auto conn = TRY(db::db_conn(app.state<AppState>().db));
            auto tx = TRY(db::Transaction::begin(*conn));
            // A clock set before 1970 would give a negative time; it is stored as 0.
            written = TRY(
                notes::save_video_note(*conn, video_id, html, std::max<std::int64_t>(now_ms(), 0)));
            // A failed commit returns here, so listeners never hear of a note that was not stored.
            TRY(tx.commit());
        }
        if (written) {
            emit_note_changed(app, *written);
            app.state<media::NoteMaintenance>().schedule_note_reindex(written->id);
        }
        return {};
    }

    Result<std::vector<StudyNoteRow>> notes_with_video_titles() override {
        auto listed = TRY(notes::notes_with_video_titles(app.state<AppState>().db));
        std::vector<StudyNoteRow> rows;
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

std::shared_ptr<StudyNotes> stored_study_notes(App& app) {
    // The object keeps a reference to the App, which must outlive every shared owner.
    return std::make_shared<StoredStudyNotes>(app);
}

std::vector<StudyNoteListItem> study_notes_list(
    const std::vector<StudyNoteRow>& rows, const std::optional<std::string>& query,
    const std::function<std::string(std::string_view)>& strip_html) {
    const std::optional<std::string> q =
        query ? std::optional(to_lower_unicode(*query)) : std::nullopt;
    struct Keyed {
        // Pairs compare left to right: a title match is {0, 0}, text matches at bytes 5 and 40 are
        // {1, 5} and {1, 40}, and they sort in that order.
        std::pair<int, std::size_t> key;
        StudyNoteListItem item;
    };
    std::vector<Keyed> kept;
    for (const auto& row : rows) {
        const std::string plain = strip_html(row.body);
        const auto chars = decode_utf8(plain);
        std::pair<int, std::size_t> key{0, 0};
        if (q) {
            if (to_lower_unicode(row.video_title).find(*q) != std::string::npos) {
                key = {0, 0};
            } else if (const auto at = to_lower_unicode(plain).find(*q); at != std::string::npos) {
                // The position is a byte offset in the lower-cased text and serves for ranking
                // only, not for cutting the original.
                key = {1, at};
            } else {
                continue;
            }
        }
        StudyNoteListItem item;
        item.video_id = row.video_id;
        item.video_title = row.video_title;
        // The cut falls at the end of a whole character: for 250 two-byte characters n is 200, the
        // last one kept starts at byte 398, and the preview is 400 bytes. The zero case must stay
        // apart, since n - 1 would wrap.
        const std::size_t n = std::min(chars.size(), kNotePreviewChars);
        item.preview =
            n == 0 ? std::string() : plain.substr(0, chars[n - 1].offset + chars[n - 1].length);
        item.char_count = chars.size();
        kept.push_back({key, std::move(item)});
    }
    // Equal keys keep the order of the rows; without a query every key is {0, 0}, so the list
    // stays as given.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<StudyNoteListItem> out;
    out.reserve(kept.size());
    for (auto& k : kept) out.push_back(std::move(k.item));
    return out;
}

}  // namespace vellumora::notes
