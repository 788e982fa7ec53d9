// The list of study notes: previews, counts, the search and its order.

#include "notes/study_notes.hpp"

#include <gtest/gtest.h>

namespace vellumora::notes {
namespace {

// Drops everything between "<" and ">".
std::string strip(std::string_view html) {
    std::string out;
    // The flag is set before the character is copied and cleared after it, so both brackets are
    // dropped along with what lies between them.
    bool tag = false;
    for (char c : html) {
        if (c == '<') tag = true;
        if (!tag) out += c;
        if (c == '>') tag = false;
    }
    return out;
}

TEST(StudyNotesList, TitleMatchesFirstThenTextMatchesByPosition) {
    const std::vector<StudyNoteRow> rows{
        {1, "Cooking", "<p>late: the café opens</p>"},
        {2, "Café stories", "<p>nothing here</p>"},
        {3, "Walk", "<p>café early</p>"},
        {4, "Other", "<p>unrelated</p>"},
    };
    auto ids = [](const std::vector<StudyNoteListItem>& items) {
        std::vector<std::int64_t> out;
        for (const auto& i : items) out.push_back(i.video_id);
        return out;
    };
    // Note 2 matches in its title and comes first. The other two match in the text, note 3 at
    // position 0 and note 1 at position 10, after "late: the ". The lower-case text must match the
    // upper-case query, accent included.
    EXPECT_EQ(ids(study_notes_list(rows, std::string("CAFÉ"), strip)),
              (std::vector<std::int64_t>{2, 3, 1}));
    // Without a query the rows keep the order they came in.
    EXPECT_EQ(ids(study_notes_list(rows, std::nullopt, strip)),
              (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(ids(study_notes_list(rows, std::string(""), strip)).size(), 4u);
}

TEST(StudyNotesList, PreviewIsTheFirstTwoHundredCharacters) {
    std::string body = "<p>";
    for (int i = 0; i < 500; ++i) body += "é";
    body += "</p>";
    const auto items = study_notes_list({{9, "", body}}, std::nullopt, strip);
    ASSERT_EQ(items.size(), 1u);
    // Counts characters, not bytes: the stripped text is 1,000 bytes long. A preview cut by bytes
    // could split an "é" in two.
    EXPECT_EQ(items[0].char_count, 500u);
    EXPECT_EQ(items[0].preview.size(), 400u);  // 200 two-byte characters
}

}  // namespace
}  // namespace vellumora::notes
