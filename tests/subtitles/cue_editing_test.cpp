// Editing cues on a real database: split, merge, duplicate, insert, update, second-language lines
// and the cue hooks that every change of a text or time tells.

#include <functional>

#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "subtitles/cue_hooks.hpp"
#include "subtitles/fixture.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::subtitles {
namespace {

// The share of the time before the cut is taken as the share of the text, and the white space
// nearest to that place divides it. For "one two three", 1.5 of 3 s gives place 6.5 of 13; the
// spaces are at 3 and 7, so 7 wins. In "a b c", 4 of 10 s gives place 2, equally far from the
// spaces at 1 and 3, and the earlier one is taken.
TEST(SplitPlan, CutsAtTheNearestWhiteSpaceByCodePoints) {
    const struct {
        const char* label;
        double start, end;
        // The accented row has 9 code points in 12 bytes. Half of 9 is 4.5, nearest to the space
        // at 5, before "moi"; half of 12 bytes would be 6, nearest to the first space, and would
        // cut one word too early.
        const char* text;
        // The time asked for may lie outside the cue: 9 and 13 for a cue from 10 to 12 are pulled
        // in to 10.05 and 11.95, which leaves 0.05 s on the short side.
        double at;
        // Given texts replace the computed halves only when both are present, and are then
        // trimmed; they do not move the cut time.
        std::optional<std::string> left_text, right_text;
        double cut;
        const char* left;
        const char* right;
    } cases[] = {
        {"proportional", 0, 3, "one two three", 1.5, {}, {}, 1.5, "one two", "three"},
        {"first space", 0, 3, "Hello big world", 1.0, {}, {}, 1.0, "Hello", "big world"},
        {"tie goes to the earlier space", 0, 10, "a b c", 4.0, {}, {}, 4.0, "a", "b c"},
        {"no space cuts inside the word", 0, 6, "abcdef", 2.0, {}, {}, 2.0, "ab", "cdef"},
        {"code points, not bytes",
         0,
         4,
         "\xC3\xA9t\xC3\xA9 \xC3\xA0 moi",
         2.0,
         {},
         {},
         2.0,
         "\xC3\xA9t\xC3\xA9 \xC3\xA0",
         "moi"},
        {"before the start", 10, 12, "x y", 9, {}, {}, 10.05, "x", "y"},
        {"after the end", 10, 12, "x y", 13, {}, {}, 11.95, "x", "y"},
        {"blank text", 0, 2, "   ", 1, {}, {}, 1, "", ""},
        {"one given text is ignored",
         0,
         6,
         "abcdef",
         2.0,
         std::string("zz"),
         {},
         2.0,
         "ab",
         "cdef"},
        {"both texts trimmed", 0, 6, "abcdef", 2.0, std::string(" L "), std::string("\tR\n"), 2.0,
         "L", "R"},
    };
    for (const auto& c : cases) {
        const auto p = plan_split(c.start, c.end, c.text, c.at, c.left_text, c.right_text);
        EXPECT_NEAR(p.cut, c.cut, 1e-9) << c.label;
        EXPECT_EQ(p.left, c.left) << c.label;
        EXPECT_EQ(p.right, c.right) << c.label;
    }
    // A cue shorter than 0.1 s is cut at end - 0.05 whatever is asked.
    EXPECT_NEAR(plan_split(5.0, 5.06, "a", 9, {}, {}).cut, 5.01, 1e-9);
    // Here the two limits cross: start + 0.05 is 5.05 and end - 0.05 is 5.01. The upper limit
    // wins, so asking for a time far too early gives the same cut as asking for one far too late.
    EXPECT_NEAR(plan_split(5.0, 5.06, "a", -9, {}, {}).cut, 5.01, 1e-9);
}

// Two items are set up so that tests can try a cue or an entity of the wrong one. GoogleTest
// builds a new fixture object for each test, so the hook records start out empty.
class CueEditing : public testing::SubtitleStoreTest {
  protected:
    // The base must run first, because add_video writes through the database connection.
    void SetUp() override {
        SubtitleStoreTest::SetUp();
        video = add_video("/m/a.mp4");
        other = add_video("/m/b.mp4");
    }
    // Records each item it is told of and whether the edit's transaction was open; fails with
    // `refusal` when one is set.
    struct RecordingHooks final : CueHooks {
        // The call is recorded before the refusal is looked at, so a refused edit still appears in
        // `told`. The returned error is what the edit has to pass on to its caller.
        Result<void> cues_changed(db::Connection& conn, std::int64_t video_id) override {
            told.push_back(video_id);
            // Asks the very connection the edit hands over, so true means that a failing hook can
            // still have the edit's writes rolled back.
            in_transaction.push_back(conn.in_transaction());
            if (refusal) return fail(*refusal);
            return {};
        }
        std::vector<std::int64_t> told;
        std::vector<bool> in_transaction;
        std::optional<std::string> refusal;
    };
    RecordingHooks hooks;
    std::int64_t video = 0, other = 0;
};

// Note, marker colour and entity go to both halves. The second-language line and the highlights
// stay with the first half alone; the second starts with no line and an empty list.
TEST_F(CueEditing, SplitKeepsTheFirstHalfAndCopiesTheSpeakerToTheSecond) {
    add_speaker("s", "Anna");
    add_entity("e", "s", video, "Anna");
    const auto cue = add_cue(video, 0, 3, "one two three", "e");
    sql(fmt::format(
        "UPDATE subtitles SET note = 'n', marker_color = 'red', text_secondary = 'uno', "
        "highlights = '[1]' WHERE id = {}",
        cue));

    // The cut at 1.5 of 3 s falls nearest to the space before "three", as no texts are given.
    const auto ids = split_cue_statement(pool, cue, 1.5, std::nullopt, std::nullopt, &hooks);
    ASSERT_TRUE(ids) << ids.error().text();
    // The first half keeps the id of the cue that was split, so references to that id stay valid;
    // the second id is the new row.
    EXPECT_EQ(ids->first, cue);
    const auto first = get_cue(pool, cue).value();
    const auto second = get_cue(pool, ids->second).value();
    EXPECT_EQ(first.text, "one two");
    EXPECT_EQ(first.end_time, 1.5);
    EXPECT_TRUE(first.is_edited);
    EXPECT_EQ(first.text_secondary, "uno");
    EXPECT_EQ(first.highlights, "[1]");
    EXPECT_EQ(second.text, "three");
    EXPECT_EQ(second.start_time, 1.5);
    EXPECT_EQ(second.end_time, 3.0);
    EXPECT_EQ(second.entity_id, "e");
    EXPECT_EQ(second.speaker, "e");
    EXPECT_EQ(second.note, "n");
    EXPECT_EQ(second.marker_color, "red");
    EXPECT_EQ(second.text_secondary, std::nullopt);
    EXPECT_EQ(second.highlights, "[]");
    EXPECT_TRUE(second.is_edited);
    // A split touches two rows but tells the hooks once, with the id of the item and not of a cue.
    EXPECT_EQ(hooks.told, std::vector<std::int64_t>{video});

    // An unknown cue fails before the hooks are told, so the count checked below stays at 1.
    const auto missing = split_cue_statement(pool, 999, 1, std::nullopt, std::nullopt, &hooks);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");
    EXPECT_EQ(hooks.told.size(), 1u);
}

TEST_F(CueEditing, FailedSplitLeavesTheCueWhole) {
    const auto cue = add_cue(video, 0, 3, "one two three");
    // RAISE(ABORT) undoes just the INSERT and leaves an open transaction open. A first half
    // already shortened would therefore survive unless the split rolls back its own transaction;
    // text, end time and edit flag are checked for that.
    sql("CREATE TRIGGER no_new_cues BEFORE INSERT ON subtitles BEGIN SELECT RAISE(ABORT, 'full'); "
        "END");
    const auto r = split_cue_statement(pool, cue, 1.5, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "full");
    EXPECT_EQ(text_of(cue), "one two three");
    EXPECT_EQ(scalar<double>("SELECT end_time FROM subtitles WHERE id = ?1", cue), 3.0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT is_edited FROM subtitles WHERE id = ?1", cue), 0);
}

// Each call meets the same refusal in turn. The later calls also depend on the earlier rollbacks,
// since they work on the same two cues.
TEST_F(CueEditing, AHookThatFailsUndoesTheEditsOfOneTransaction) {
    const auto a = add_cue(video, 0, 3, "one two three");
    const auto b = add_cue(video, 3, 4, "four");
    hooks.refusal = "tokens locked";
    const auto split = split_cue_statement(pool, a, 1.5, std::nullopt, std::nullopt, &hooks);
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error().text(), "tokens locked");
    const auto merged = merge_cues(pool, {a, b}, &hooks);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().text(), "tokens locked");
    const auto generated =
        replace_generated_cues(pool, video, {{"new", {}, 5, 6}}, nullptr, &hooks);
    ASSERT_FALSE(generated);
    EXPECT_EQ(generated.error().text(), "tokens locked");
    EXPECT_EQ(text_of(a), "one two three");
    EXPECT_EQ(text_of(b), "four");
    // Two rows means that the second half of the split and the generated cue are gone again, and
    // that the merge did not remove `b`.
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitles"), 2);
}

TEST_F(CueEditing, MergeKeepsTheEarliestCueWithTheLastStartersEnd) {
    // The later cue is added first and so has the lower id. With the ids also passed in that
    // order, only the start time can make `a` the cue that is kept.
    const auto b = add_cue(video, 1, 3, "B");
    const auto a = add_cue(video, 0, 5, "A");
    sql(fmt::format("UPDATE subtitles SET text_secondary = ' b2 ' WHERE id = {}", b));
    const auto kept = merge_cues(pool, {b, a});
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(*kept, a);
    const auto cue = get_cue(pool, a).value();
    EXPECT_EQ(cue.text, "A B");
    EXPECT_EQ(cue.start_time, 0.0);
    EXPECT_EQ(cue.end_time, 3.0);  // B starts last, so its end wins, not the larger end
    // A has no second-language line, so the merged one is B's alone, trimmed.
    EXPECT_EQ(cue.text_secondary, "b2");
    EXPECT_TRUE(cue.is_edited);
    EXPECT_EQ(text_of(b), "<gone>");

    const auto x = add_cue(video, 10, 12, "a");
    const auto y = add_cue(video, 12, 14, "");
    const auto z = add_cue(video, 14, 15, " b ");
    // Texts are trimmed and blank ones left out before joining with one space: "a", "" and " b "
    // give "a b", with no double space where the empty cue was.
    ASSERT_TRUE(merge_cues(pool, {x, y, z}));
    const auto xyz = get_cue(pool, x).value();
    EXPECT_EQ(xyz.text, "a b");
    EXPECT_EQ(xyz.end_time, 15.0);
    // With no line to join the column stays null and does not become an empty string.
    EXPECT_EQ(xyz.text_secondary, std::nullopt);
}

TEST_F(CueEditing, MergeRefusesTooFewCuesCuesOfTwoItemsAndMissingCues) {
    const auto a = add_cue(video, 0, 1, "a");
    const auto b = add_cue(video, 1, 2, "b");
    const auto foreign = add_cue(other, 2, 3, "c");
    const struct {
        // Repeated ids count once, so three times `a` is still one cue. An id with no row fails
        // the whole merge; the cues that were found are not merged without it.
        std::vector<std::int64_t> ids;
        const char* error;
    } cases[] = {
        {{}, "merge requires at least 2 subtitles"},
        {{a}, "merge requires at least 2 subtitles"},
        {{a, a, a}, "merge requires at least 2 subtitles"},
        {{a, b, foreign}, "merge requires subtitles of one video"},
        {{a, 999}, "Query returned no rows"},
    };
    for (const auto& c : cases) {
        const auto r = merge_cues(pool, c.ids);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
    }
    EXPECT_EQ(text_of(a), "a");
    EXPECT_EQ(text_of(b), "b");
    EXPECT_EQ(text_of(foreign), "c");
    // add_cue leaves the edit flag at its default, so a single flagged row would show that a
    // refused merge had written something.
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitles WHERE is_edited = 1"), 0);

    // A repeated id never deletes the cue that remains.
    ASSERT_EQ(merge_cues(pool, {b, a, b}).value(), a);
    // The repeated `b` adds its text once: the result is "a b", not "a b b".
    EXPECT_EQ(text_of(a), "a b");
}

TEST_F(CueEditing, DuplicateInsertAndUpdateFollowTheirEntityRules) {
    add_speaker("s", "Anna");
    add_entity("e", "s", video, "Anna");
    add_entity("f", "s", other, "Anna");
    const auto cue = add_cue(video, 10, 12, "hi", "e");

    // The offset is in milliseconds and counts from the end of the cue: 12 + 0.5 gives 12.5, and
    // the length of 2 s is kept. An offset of 0 starts the copy right at the end.
    const auto copy = duplicate_cue(pool, cue, 500).value();
    EXPECT_NEAR(copy.start_time, 12.5, 1e-9);
    EXPECT_NEAR(copy.end_time, 14.5, 1e-9);
    EXPECT_EQ(copy.entity_id, "e");
    EXPECT_TRUE(copy.is_edited);
    EXPECT_NEAR(duplicate_cue(pool, cue, 0).value().start_time, 12.0, 1e-9);

    // An empty entity id means none and leaves both columns null, and the text is stored
    // untrimmed, unlike in a split or merge.
    const auto none = insert_cue(pool, video, 1, 2, " raw ", std::string()).value();
    EXPECT_EQ(none.text, " raw ");
    EXPECT_EQ(none.entity_id, std::nullopt);
    EXPECT_EQ(none.speaker, std::nullopt);
    EXPECT_EQ(insert_cue(pool, video, 1, 2, "x", std::string("e")).value().speaker, "e");
    // An insert refuses an entity of another item, whereas the update below accepts the same id as
    // a label.
    const auto refused = insert_cue(pool, video, 1, 2, "x", std::string("f"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              fmt::format("entity_id 'f' does not belong to video {}", video));

    // Another item's entity stays a plain label; an own entity is linked; none clears both.
    ASSERT_TRUE(update_subtitle_row(pool, cue, "t", 1, 2, std::string("f")));
    auto c = get_cue(pool, cue).value();
    EXPECT_EQ(c.speaker, "f");
    // A label that is not an entity of this item changes the speaker column alone; the earlier
    // link to "e" remains.
    EXPECT_EQ(c.entity_id, "e");
    EXPECT_TRUE(c.is_edited);
    ASSERT_TRUE(update_subtitle_row(pool, cue, "t", 1, 2, std::string("Narrator")));
    EXPECT_EQ(get_cue(pool, cue).value().entity_id, "e");
    ASSERT_TRUE(update_subtitle_row(pool, cue, "t", 1, 2, std::nullopt));
    c = get_cue(pool, cue).value();
    EXPECT_EQ(c.speaker, std::nullopt);
    EXPECT_EQ(c.entity_id, std::nullopt);
    ASSERT_TRUE(update_subtitle_row(pool, cue, "t", 1, 2, std::string("e")));
    EXPECT_EQ(get_cue(pool, cue).value().entity_id, "e");
    // Updating a cue that does not exist succeeds and changes nothing, while splitting or merging
    // one is an error.
    EXPECT_TRUE(update_subtitle_row(pool, 999, "t", 1, 2, std::nullopt));
}

TEST_F(CueEditing, TextAndTimeEditsTellTheCueHooksOthersDoNot) {
    const auto cue = add_cue(video, 0, 2, "a b");
    const auto second = add_cue(video, 3, 4, "c");
    const struct {
        const char* label;
        // The edits run in table order on the same rows, so the order matters: `second` has to be
        // duplicated before the merge removes it, and `cue` is already cut at 1 s when it is
        // merged.
        std::function<bool()> edit;
        bool tells;
    } cases[] = {
        {"note", [&] { return bool(set_cue_note(pool, cue, "n")); }, false},
        {"marker", [&] { return bool(set_cue_marker(pool, cue, "red")); }, false},
        {"highlights", [&] { return bool(set_cue_highlights(pool, cue, "[]")); }, false},
        {"second line",
         [&] {
             return bool(set_secondary_texts(pool, video, {{cue, "x"}}, false));
         },
         false},
        {"update", [&] { return bool(update_subtitle_row(pool, cue, "a b", 0, 2, {}, &hooks)); },
         true},
        {"update of a missing cue",
         [&] { return bool(update_subtitle_row(pool, 999, "a b", 0, 2, {}, &hooks)); }, false},
        {"insert", [&] { return bool(insert_cue(pool, video, 5, 6, "d", {}, &hooks)); }, true},
        {"duplicate", [&] { return bool(duplicate_cue(pool, second, 0, &hooks)); }, true},
        {"split", [&] { return bool(split_cue_statement(pool, cue, 1, {}, {}, &hooks)); }, true},
        {"merge",
         [&] {
             return bool(merge_cues(pool, {cue, second}, &hooks));
         },
         true},
        {"generated",
         [&] {
             return bool(replace_generated_cues(pool, video, {{"g", {}, 8, 9}}, nullptr, &hooks));
         },
         true},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the check below also catches an edit that tells the hooks
        // twice.
        hooks.told.clear();
        ASSERT_TRUE(c.edit()) << c.label;
        EXPECT_EQ(hooks.told,
                  c.tells ? std::vector<std::int64_t>{video} : std::vector<std::int64_t>{})
            << c.label;
    }
    // The edits that run in one transaction tell the hooks before it commits.
    const auto x = add_cue(video, 20, 22, "x y");
    const auto y = add_cue(video, 22, 23, "z");
    // The loop above has filled this list as well; without the clearing its entries would be
    // compared too.
    hooks.in_transaction.clear();
    ASSERT_TRUE(split_cue_statement(pool, x, 21, {}, {}, &hooks));
    ASSERT_TRUE(merge_cues(pool, {x, y}, &hooks));
    // Even an empty list of generated cues tells the hooks.
    ASSERT_TRUE(replace_generated_cues(pool, video, {}, nullptr, &hooks));
    EXPECT_EQ(hooks.in_transaction, (std::vector<bool>{true, true, true}));
}

TEST_F(CueEditing, SecondLanguageLinesAndBatchDeletes) {
    const auto a = add_cue(video, 0, 1, "a");
    const auto b = add_cue(video, 1, 2, "b");
    const auto foreign = add_cue(other, 0, 1, "c");
    // Second-language lines are stored as given: the blanks around "A" stay, and an empty string
    // is kept as such, distinct from null.
    ASSERT_TRUE(set_secondary_texts(pool, video, {{a, " A "}, {b, ""}}, false));
    // A cue of another item is skipped without an error, so success does not mean that each line
    // was stored.
    ASSERT_TRUE(set_secondary_texts(pool, video, {{foreign, "no"}}, false));
    EXPECT_EQ(get_cue(pool, a).value().text_secondary, " A ");
    EXPECT_EQ(get_cue(pool, b).value().text_secondary, "");
    EXPECT_EQ(get_cue(pool, foreign).value().text_secondary, std::nullopt);
    // With the last argument true the item's other lines are cleared, so `a` loses its line
    // although it is not in the list.
    ASSERT_TRUE(set_secondary_texts(pool, video, {{b, "B"}}, true));
    EXPECT_EQ(get_cue(pool, a).value().text_secondary, std::nullopt);
    EXPECT_EQ(get_cue(pool, b).value().text_secondary, "B");
    ASSERT_TRUE(clear_secondary_texts(pool, video));
    EXPECT_EQ(get_cue(pool, b).value().text_secondary, std::nullopt);

    ASSERT_TRUE(delete_cues(pool, {}));
    // The unknown id does not stop the batch: `a` and `b` go, and the cue of the other item is the
    // one row left.
    ASSERT_TRUE(delete_cues(pool, {a, 999, b}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitles"), 1);
    ASSERT_TRUE(delete_cue(pool, foreign));
    // Deleting the same cue again succeeds, so a delete can be repeated.
    ASSERT_TRUE(delete_cue(pool, foreign));
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitles"), 0);
}

}  // namespace
}  // namespace vellumora::subtitles
