// The plain text of note HTML (tag stripping, entities, the list preview), display titles, the
// JSON of the note records and the reading of the AI-source argument.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "notes/notes.hpp"
#include "notes/records.hpp"

namespace vellumora::notes {
namespace {

// Writes one value and returns the finished text. `finish` is called on an rvalue, so the writer
// is used up and each call needs a new one.
template <class T>
std::string json_of(const T& v) {
    JsonWriter w;
    w.value(v);
    return *std::move(w).finish();
}

TEST(NoteText, StripTagsAndDecodeEntitiesOnce) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>One</p><p>Two &amp; three</p>", "OneTwo & three"},
        {"x&amp;lt;y", "x&lt;y"},       // decoded once
        {"a > b", "a  b"},              // ">" is dropped even outside a tag
        {"a < b <i>c</i> d", "a c d"},  // a bare "<" hides up to the next ">"
        {"&lt;b&gt; &#39;q&#x27; &quot;", "<b> 'q' \""},
        {"&nbsp;x&#160;", " x "},
        {"&copy; &#233;", "&copy; &#233;"},  // no other entity
        {"  <br>  ", "    "},
    };
    // Nothing is put in place of a tag, so neighbouring paragraphs run together as "OneTwo". The
    // result is not trimmed either: the spaces on both sides of `<br>` all remain.
    for (const auto& c : cases) EXPECT_EQ(strip_html_tags(c.html), c.text) << c.html;
}

TEST(NoteText, ListPreviewBreaksLinesAtBlockEnds) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>One</p><p>Two &amp; three</p>", "One\nTwo & three"},
        {"<h2>Title</h2>body<BR/>next", "Title\nbody\nnext"},
        {"<ul><li> a </li><li>b</li></ul>", "a\nb"},
        {"a > b", "a > b"},  // kept here, unlike strip_html_tags
        {"<p>x</p>\r\n\r\n<p>  </p><div>y</div>", "x\ny"},
        {"a < b <i>c</i> d", "a c d"},
        {"&lt;p&gt;", "<p>"},
    };
    // Each line is trimmed and empty ones are dropped, so "x" and "y" end up adjacent despite the
    // blank paragraph between them. Tag names match in any case, as `<BR/>` shows. "&lt;p&gt;"
    // survives as "<p>" because tags are removed before entities are decoded.
    for (const auto& c : cases) EXPECT_EQ(note_plain_text(c.html), c.text) << c.html;
}

TEST(NoteText, DisplayTitleFallsBackToTheItemThenItsFile) {
    // `own` is the note's title, `item` the title of the linked item and `path` its file, tried in
    // this order.
    struct Case {
        std::optional<std::string> own, item, path;
        const char* title;
    } cases[] = {
        {"  Mine ", "Item", "/a/b.mp4", "  Mine "},  // the own title as stored
        {"   ", " Item ", "/a/b.mp4", "Item"},
        {std::nullopt, "", "/clips/interview.mp4", "interview"},
        {std::nullopt, "", "/clips/Lesson 3.m4a", "Lesson 3"},
        {std::nullopt, "", "/clips/.hidden", ".hidden"},
        {std::nullopt, std::nullopt, std::nullopt, "Untitled note"},
        {std::nullopt, "", "/clips/  .mp4", "Untitled note"},
    };
    // A blank title counts as missing at each step, but only the item's title is returned trimmed.
    // The file gives its name without the extension; the leading dot of ".hidden" does not start
    // one, while "  .mp4" leaves only spaces and so ends at the fixed title.
    for (const auto& c : cases) {
        EXPECT_EQ(note_list_title(c.own, c.item, c.path), c.title) << c.path.value_or("-");
    }
}

TEST(NoteRecords, WriteEveryKeyInOrder) {
    // The whole text is compared, so the order of the keys is fixed as well, and an empty optional
    // is written as null instead of being left out.
    Note n{7, std::nullopt, "Untitled note", "", 0, 10, 11, std::nullopt};
    EXPECT_EQ(json_of(n), R"({"id":7,"video_id":null,"title":"Untitled note","body":"","rev":0,)"
                          R"("created_at":10,"updated_at":11,"deleted_at":null})");
    // The kind decides which fields are written: a saved result leaves out the body even when it
    // is set, and a conflict leaves out the time and carries the body instead.
    NoteSaveResult saved{NoteSaveResult::Kind::Saved, 2, 99, "ignored"};
    EXPECT_EQ(json_of(saved), R"({"kind":"saved","rev":2,"updated_at":99})");
    NoteSaveResult conflict{NoteSaveResult::Kind::Conflict, 3, 0, "<p>b</p>"};
    EXPECT_EQ(json_of(conflict), R"({"kind":"conflict","body":"<p>b</p>","rev":3})");
    // The note is nested in the same form that it has on its own, so the expected text is built
    // from `json_of(n)`.
    NoteRestoreResult restored{n, false, true};
    EXPECT_EQ(json_of(restored),
              R"({"note":)" + json_of(n) + R"(,"relinked":false,"fell_back":true})");
    NoteListItem item{1, 4, "video", "Talk", "x", 1, 2, true, 5};
    EXPECT_EQ(json_of(item),
              R"({"id":1,"video_id":4,"kind":"video","title":"Talk","preview":"x",)"
              R"("created_at":1,"updated_at":2,"media_removed":true,"deleted_at":5})");
    EXPECT_EQ(json_of(NoteChanged{1, std::nullopt, 3}), R"({"note_id":1,"video_id":null,"rev":3})");
    EXPECT_EQ(json_of(NoteTrashed{9}), R"({"note_id":9})");
    EXPECT_EQ(json_of(StudyNoteListItem{2, "", "p", 500}),
              R"({"video_id":2,"video_title":"","preview":"p","char_count":500})");
}

TEST(NoteRecords, AiSourceReadsItsFourNamesExactly) {
    using nlohmann::json;
    EXPECT_EQ(read_ai_source(json("voice")), AiSource::Voice);
    EXPECT_EQ(read_ai_source(json("scheduler")), AiSource::Scheduler);
    // A name may also come as an object with that name as its single key.
    EXPECT_EQ(read_ai_source(json::parse(R"({"feedback":null})")), AiSource::Feedback);
    // Names are matched with their case in both forms. An object with no key and one with two give
    // the same message, since exactly one key is expected.
    struct Case {
        json value;
        const char* error;
    } cases[] = {
        {json("Voice"),
         "unknown variant `Voice`, expected one of `voice`, `analysis`, `feedback`, `scheduler`"},
        {json::parse(R"({"Voice":null})"),
         "unknown variant `Voice`, expected one of `voice`, `analysis`, `feedback`, `scheduler`"},
        {json(5), "invalid type: integer `5`, expected string or map"},
        {json::object(), "invalid value: map, expected map with a single key"},
        {json::parse(R"({"voice":null,"analysis":null})"),
         "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) {
        auto r = read_ai_source(c.value);
        // Stops the test here if the value was accepted, because the next line reads an error that
        // the result would not hold.
        ASSERT_FALSE(r) << c.value.dump();
        EXPECT_EQ(r.error(), c.error);
    }
}

}  // namespace
}  // namespace vellumora::notes
