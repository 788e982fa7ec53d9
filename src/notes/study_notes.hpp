#pragma once
// The study-note surface of the vocabulary screens: the note of one video (saved), the list of
// videos with a note and its search, and a note's HTML as Markdown. StudyNotes is a seam the
// notes area registers (`states.manage<notes::StudyNotes>`) and the vocabulary's commands use;
// the vocabulary's entry in the areas table declares it needed. A save that wrote the note's body
// announces it ("note-changed") and asks for its re-indexing through media::NoteMaintenance, as
// every other note change does, so the memory search and an open editor follow it; a save that
// changed nothing sends nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "notes/records.hpp"

namespace vellumora {
class App;
}

namespace vellumora::notes {

inline constexpr std::size_t kNotePreviewChars = 200;

// A video's note with its video, as the notes area lists them.
struct StudyNoteRow {
    std::int64_t video_id = 0;
    std::string video_title;  // "" without a title
    std::string body;         // HTML
};

// Safe from any thread.
class StudyNotes {
  public:
    virtual ~StudyNotes() = default;
    // Saves the video's note body at the current time (nothing for a missing video or a blank
    // body over no note; a sentinel video is refused). A save that changed the body announces
    // the note ("note-changed") and asks for its re-indexing; one that changed nothing does
    // neither.
    virtual Result<void> save_video_note(std::int64_t video_id, const std::string& html) = 0;
    // The notes with a non-empty body that belong to a video, newest video first.
    virtual Result<std::vector<StudyNoteRow>> notes_with_video_titles() = 0;
    // The HTML without its tags, the common entities decoded.
    virtual std::string strip_html_tags(std::string_view html) = 0;
    virtual std::string html_to_markdown(std::string_view html) = 0;
};

// The list of notes: each note's plain text counted and previewed (its first 200 characters);
// with a query (lower-cased in full) only notes whose lower-cased title or plain text contains
// it, title matches first (in their order), then text matches by the byte position of the first
// match; a stable sort.
[[nodiscard]] std::vector<StudyNoteListItem> study_notes_list(
    const std::vector<StudyNoteRow>& rows, const std::optional<std::string>& query,
    const std::function<std::string(std::string_view)>& strip_html);

// Looks AppState and media::NoteMaintenance up on each save (the notes' entry in the areas table
// declares the second needed). Safe from any thread.
[[nodiscard]] std::shared_ptr<StudyNotes> stored_study_notes(App& app);

}  // namespace vellumora::notes
