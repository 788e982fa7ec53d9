// The notes store on a real database file: creation, revision-checked saves, renames, the trash
// with relinking on restore, AI-added sections, the item editor's save and the list queries.

#include "notes/notes.hpp"

#include <set>

#include <gtest/gtest.h>

#include "media/videos.hpp"
#include "support/schema_db.hpp"

namespace vellumora::notes {
namespace {

// The store calls go through pool, while add_item, sql and count use db(). A row written on one
// side has to be visible on the other, so both reach the same database.
class NotesStore : public testing::FinalSchemaDb {
  protected:
    NotesStore() : FinalSchemaDb(3) {}

    // The id comes from last_insert_rowid, which belongs to a connection, so it must be read from
    // the same db() that ran the insert. An empty or blank title makes the tests see the file name
    // as the display title.
    std::int64_t add_item(const std::string& path, const std::string& title = "",
                          const std::string& kind = "media") {
        auto r = db().execute("INSERT INTO videos (path, title, kind) VALUES (?1, ?2, ?3)", path,
                              title, kind);
        EXPECT_TRUE(r) << r.error().text();
        return db().last_insert_rowid();
    }
    // Unwraps a result in the middle of an expression. A failure is recorded without stopping the
    // test, and the default Note lets the caller go on to its own checks.
    Note must(Result<Note> r) {
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : Note{};
    }
    // Two layers are checked here: the result fails when the query does, and the optional inside
    // it is empty when no row has that id. Notes in the trash are found too, which the trash test
    // relies on.
    Note stored(std::int64_t id) {
        auto r = get_note(pool, id);
        EXPECT_TRUE(r && *r) << (r ? "no note" : r.error().text());
        return r && *r ? **r : Note{};
    }
};

TEST_F(NotesStore, StandaloneNotesAreTitledAndRenamedOnlyWhileStandaloneAndLive) {
    // A title of nothing but spaces counts as no title and gets the default one, where rename_note
    // refuses such a title.
    const Note blank = must(create_standalone_note(pool, "  ", "", 1000));
    EXPECT_EQ(blank.title, "Untitled note");
    EXPECT_EQ(blank.video_id, std::nullopt);
    EXPECT_EQ(blank.rev, 0);
    EXPECT_EQ(blank.body, "");
    EXPECT_EQ(blank.created_at, 1000);
    EXPECT_EQ(blank.updated_at, 1000);

    // A rename trims the title and moves updated_at, but the revision stays at 0. An editor that
    // loaded the note at revision 0 can therefore still save its text after a rename.
    const Note renamed = must(rename_note(pool, blank.id, "  Verbs  ", 2000));
    EXPECT_EQ(renamed.title, "Verbs");
    EXPECT_EQ(renamed.updated_at, 2000);
    EXPECT_EQ(renamed.rev, 0);

    const auto item = add_item("/m/a.mp4", "A");
    const Note linked = must(create_note_for_video(pool, item, 3000));
    const Note trashed = must(create_standalone_note(pool, "gone", "", 3000));
    // The star reads the flag inside the result, so this asserts that the note was really moved
    // and not merely that the call succeeded.
    ASSERT_TRUE(*trash_note(pool, trashed.id, 4000));

    // One case for each reason to refuse a rename: a title that is blank after trimming, an
    // unknown id, a note that belongs to an item, and a trashed note. The error is a std::string
    // because two of the texts contain ids known only at run time.
    struct Case {
        std::int64_t id;
        const char* title;
        std::string error;
    } cases[] = {
        {blank.id, " \t ", "a note title cannot be empty"},
        {999, "x", "note 999 not found"},
        {linked.id, "x",
         "note " + std::to_string(linked.id) +
             " is linked to a video; its title follows its video"},
        {trashed.id, "x", "note " + std::to_string(trashed.id) + " is in the Trash"},
    };
    for (const auto& c : cases) {
        auto r = rename_note(pool, c.id, c.title, 5000);
        ASSERT_FALSE(r) << c.title;
        EXPECT_EQ(r.error().text(), c.error);
    }
    // None of the refused renames may have touched the row; the blank title was aimed at this very
    // note.
    EXPECT_EQ(stored(blank.id).title, "Verbs");
}

TEST_F(NotesStore, SaveIsACompareAndSetOnTheRevision) {
    const Note n = must(create_standalone_note(pool, "n", "", 1000));
    using Kind = NoteSaveResult::Kind;

    // The fourth argument is the revision the editor started from. The stored revision is 0 and so
    // is the base, so the body is written and the revision goes to 1.
    auto first = save_note(pool, n.id, "<p>a</p>", 0, 2000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Kind::Saved);
    EXPECT_EQ(first->rev, 1);
    EXPECT_EQ(first->updated_at, 2000);

    // The same base revision again: someone else's edit is stored now.
    auto stale = save_note(pool, n.id, "<p>b</p>", 0, 3000);
    ASSERT_TRUE(stale);
    // A conflict is a successful result of another kind, not an error. It carries the stored body
    // and revision, here "<p>a</p>" at 1, so the caller can show or merge them without a second
    // read.
    EXPECT_EQ(stale->kind, Kind::Conflict);
    EXPECT_EQ(stale->body, "<p>a</p>");
    EXPECT_EQ(stale->rev, 1);

    // The stored body at the current revision writes nothing and keeps the old time.
    auto same = save_note(pool, n.id, "<p>a</p>", 1, 4000);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->kind, Kind::Saved);
    EXPECT_EQ(same->rev, 1);
    EXPECT_EQ(same->updated_at, 2000);
    EXPECT_EQ(stored(n.id).body, "<p>a</p>");
    EXPECT_EQ(stored(n.id).updated_at, 2000);

    ASSERT_TRUE(*trash_note(pool, n.id, 5000));
    // The base revision 1 is still the current one, so the refusal comes from the trash and not
    // from a conflict.
    auto trashed = save_note(pool, n.id, "x", 1, 6000);
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error().text(), "note " + std::to_string(n.id) + " is in the Trash");
    auto missing = save_note(pool, 77, "x", 0, 6000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "note 77 not found");
}

TEST_F(NotesStore, TrashAndRestoreRelinkWhenTheItemIsFreeAndFallBackOtherwise) {
    // The empty title matters: the name the note gets in the trash must then come from the file
    // name, "Lesson 3" without folder and extension.
    const auto item = add_item("/clips/Lesson 3.m4a", "");
    const Note n = must(create_note_for_video(pool, item, 1000));
    // Raises the revision to 1 and updated_at to 1500, so that the checks below can tell that
    // trashing changes neither.
    ASSERT_TRUE(save_note(pool, n.id, "<p>x</p>", 0, 1500));

    EXPECT_TRUE(*trash_note(pool, n.id, 2000));
    // Trashing twice, or trashing an unknown id, is no error but reports false. The second call
    // must also leave the first time alone: deleted_at is 2000 below, not 2500.
    EXPECT_FALSE(*trash_note(pool, n.id, 2500));
    EXPECT_FALSE(*trash_note(pool, 404, 2500));
    const Note in_trash = stored(n.id);
    // A linked note has no title of its own. Trashing cuts the link, and a note without an item
    // must have a non-empty title, so the item's display title is written into the note.
    EXPECT_EQ(in_trash.title, "Lesson 3");
    EXPECT_EQ(in_trash.video_id, std::nullopt);
    EXPECT_EQ(in_trash.deleted_at, 2000);
    EXPECT_EQ(in_trash.rev, 1);
    EXPECT_EQ(in_trash.updated_at, 1500);
    // The former item is kept in a column of its own, because video_id is already cleared.
    // Restoring depends on it to find the way back.
    EXPECT_EQ(count("SELECT trashed_from_video_id FROM notes WHERE id = " + std::to_string(n.id)),
              item);
    auto trash = list_trashed_notes(pool);
    ASSERT_TRUE(trash && trash->size() == 1u);
    EXPECT_EQ((*trash)[0].kind, "standalone");
    EXPECT_EQ((*trash)[0].title, "Lesson 3");

    auto back = restore_note(pool, n.id);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_TRUE(back->relinked);
    EXPECT_FALSE(back->fell_back);
    // Relinking drops the title that trashing wrote, so the note follows its item's title again
    // instead of keeping an old copy.
    EXPECT_EQ(back->note.title, std::nullopt);
    EXPECT_EQ(back->note.video_id, item);
    EXPECT_EQ(back->note.deleted_at, std::nullopt);

    // Trashed again, and meanwhile the item got a new note: back as a standalone note.
    ASSERT_TRUE(*trash_note(pool, n.id, 3000));
    // The trashed note no longer occupies the item, so a second note can be created for it. An
    // item holds one note at most, which is why the older one cannot be linked again afterwards.
    const Note newer = must(create_note_for_video(pool, item, 3100));
    EXPECT_NE(newer.id, n.id);
    auto fell = restore_note(pool, n.id);
    ASSERT_TRUE(fell);
    EXPECT_FALSE(fell->relinked);
    EXPECT_TRUE(fell->fell_back);
    // On the fallback the title written at trashing stays, as the note now needs one of its own.
    EXPECT_EQ(fell->note.title, "Lesson 3");
    EXPECT_EQ(fell->note.video_id, std::nullopt);

    // A standalone note, and one whose item was deleted while it lay in the trash, come back
    // standalone without having fallen back.
    const Note loose = must(create_standalone_note(pool, "loose", "", 1000));
    ASSERT_TRUE(*trash_note(pool, loose.id, 4000));
    ASSERT_TRUE(*trash_note(pool, newer.id, 4000));
    // Deleting the item also clears trashed_from_video_id in the newer note. With no former item
    // on record there is nothing to fall back from, unlike above, where the item existed but was
    // taken.
    sql("DELETE FROM videos WHERE id = " + std::to_string(item));
    for (auto id : {loose.id, newer.id}) {
        auto r = restore_note(pool, id);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_FALSE(r->relinked);
        EXPECT_FALSE(r->fell_back);
        EXPECT_EQ(r->note.video_id, std::nullopt);
    }
}

TEST_F(NotesStore, OnlyTrashedNotesCanBeRestoredOrDeletedForGood) {
    const Note live = must(create_standalone_note(pool, "live", "", 1000));
    const std::string not_in_trash = "note " + std::to_string(live.id) + " is not in the Trash";
    auto restore_live = restore_note(pool, live.id);
    ASSERT_FALSE(restore_live);
    EXPECT_EQ(restore_live.error().text(), not_in_trash);
    // Restoring an unknown id gives the same error as restoring a live note. Deleting an unknown
    // id for good, further down, succeeds and reports false.
    auto restore_missing = restore_note(pool, 55);
    ASSERT_FALSE(restore_missing);
    EXPECT_EQ(restore_missing.error().text(), "note 55 is not in the Trash");
    auto delete_live = delete_note_forever(pool, live.id);
    ASSERT_FALSE(delete_live);
    EXPECT_EQ(delete_live.error().text(), not_in_trash);
    EXPECT_FALSE(*delete_note_forever(pool, 55));

    const Note a = must(create_standalone_note(pool, "a", "", 1000));
    const Note b = must(create_standalone_note(pool, "b", "", 1000));
    const Note c = must(create_standalone_note(pool, "c", "", 1000));
    for (auto id : {a.id, b.id, c.id}) ASSERT_TRUE(*trash_note(pool, id, 2000));
    EXPECT_TRUE(*delete_note_forever(pool, a.id));
    auto emptied = empty_note_trash(pool);
    ASSERT_TRUE(emptied);
    // The ids are compared as sets because their order is not part of what is tested. Note a is
    // absent, as it was deleted for good just before.
    EXPECT_EQ(std::set<std::int64_t>(emptied->begin(), emptied->end()),
              (std::set<std::int64_t>{b.id, c.id}));
    EXPECT_TRUE(empty_note_trash(pool)->empty());
    // Emptying the trash must leave live notes alone.
    EXPECT_TRUE(get_note(pool, live.id)->has_value());

    // The purge takes only notes trashed before the cut-off.
    const Note old = must(create_standalone_note(pool, "old", "", 1000));
    const Note recent = must(create_standalone_note(pool, "recent", "", 1000));
    // With a cut-off of 500 the note trashed at 100 goes and the one trashed at 900 stays in the
    // trash. The live note has no trash time and must survive as well.
    ASSERT_TRUE(*trash_note(pool, old.id, 100));
    ASSERT_TRUE(*trash_note(pool, recent.id, 900));
    EXPECT_EQ(*purge_old_trashed_notes(pool, 500), 1);
    EXPECT_FALSE(get_note(pool, old.id)->has_value());
    EXPECT_TRUE(get_note(pool, recent.id)->has_value());
    EXPECT_TRUE(get_note(pool, live.id)->has_value());
}

TEST_F(NotesStore, AppendedSectionsAreStampedAndLandBackToBack) {
    const auto item = add_item("/m/talk.mp4", "Talk");
    // Markup without any text is not worth a section: the call succeeds with an empty optional,
    // and no note is created for the item either.
    auto none = append_to_video_note(pool, item, "<p> </p>", AiSource::Voice, 1000);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_FALSE(load_note_for_video(pool, item)->has_value());

    // The item has no note yet, so this call creates it and adds the section in one go. The caller
    // gets it back at revision 1, and the time passed in ends up in data-added-at.
    auto first = append_to_video_note(pool, item, "<b>word</b>", AiSource::Voice, 1234);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->body,
              "<section data-ai-addition=\"\" data-source=\"voice\" "
              "data-added-at=\"1234\"><b>word</b></section>");
    EXPECT_EQ((*first)->rev, 1);
    auto second = append_to_video_note(pool, item, "x < y", AiSource::Scheduler, 2000);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->rev, 2);
    // The new section follows the old body directly, with no separator, and the earlier section is
    // unchanged. The text "x < y" goes in as it was given, without escaping.
    EXPECT_EQ((*second)->body, (*first)->body +
                                   "<section data-ai-addition=\"\" data-source=\"scheduler\" "
                                   "data-added-at=\"2000\">x < y</section>");

    // The notebook item is refused on both ways to a note, appending and creating, with the same
    // text from the media module.
    const auto sentinel = add_item("manual://vocab", "My Words", "notebook");
    auto refused = append_to_video_note(pool, sentinel, "<p>x</p>", AiSource::Analysis, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), media::kSentinelRefusal);
    auto refused_create = create_note_for_video(pool, sentinel, 1);
    ASSERT_FALSE(refused_create);
    EXPECT_EQ(refused_create.error().text(), media::kSentinelRefusal);
    // A note for an item that does not exist is refused by the foreign key.
    EXPECT_FALSE(create_note_for_video(pool, 4242, 1));
}

TEST_F(NotesStore, ItemEditorSaveNeverCreatesEmptyNotesOrNeedlessRevisions) {
    // The note a save wrote, or none when it wrote nothing.
    auto save = [&](std::int64_t video, std::string_view body, std::int64_t now) {
        auto saved = save_video_note(db(), video, body, now);
        EXPECT_TRUE(saved) << saved.error().text();
        return saved ? *saved : std::nullopt;
    };
    const auto item = add_item("/m/a.mp4", "A");
    EXPECT_FALSE(save(item, "<p></p>", 1000));
    EXPECT_FALSE(load_note_for_video(pool, item)->has_value());
    // An unknown item is not an error here; the save just writes nothing. create_note_for_video
    // fails in the same situation.
    EXPECT_FALSE(save(999, "<p>x</p>", 1000));
    EXPECT_EQ(count("SELECT count(*) FROM notes"), 0);

    // The first real text creates the note and stores it in one step, so the revision is 1 at
    // once.
    const auto created = save(item, "<p>x</p>", 1000);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->rev, 1);
    EXPECT_EQ(created->video_id, std::optional<std::int64_t>(item));
    // The same body again writes nothing, so neither the revision nor updated_at moves, although a
    // later time is passed.
    EXPECT_FALSE(save(item, "<p>x</p>", 2000));
    auto note = *load_note_for_video(pool, item);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->id, created->id);
    EXPECT_EQ(note->rev, 1);
    EXPECT_EQ(note->updated_at, 1000);
    // An empty editor over an existing note empties it.
    const auto emptied = save(item, "<p></p>", 3000);
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->rev, 2);
    note = *load_note_for_video(pool, item);
    EXPECT_EQ(note->rev, 2);
    EXPECT_EQ(note->body, "<p></p>");
    auto listed = notes_with_video_titles(pool);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u);  // "<p></p>" is not the empty text
}

TEST_F(NotesStore, ListFiltersByTitleOrTextInLowerCaseAndOrdersByUpdate) {
    // The title is only spaces, so the list has to show the file name, "interview", and the search
    // has to find it under that name.
    const auto item = add_item("/clips/interview.mp4", "   ");
    const Note linked = must(create_note_for_video(pool, item, 1000));
    ASSERT_TRUE(save_note(pool, linked.id, "<p>One</p><p>Two &amp; three</p>", 0, 3000));
    // 700 letters fill the 600 characters of the preview and push the word "hidden" past its end.
    // The search for that word below succeeds only if it reads the whole text.
    const std::string long_text(700, 'z');
    const Note standalone = must(create_standalone_note(pool, "Café notes", "", 2000));
    ASSERT_TRUE(save_note(pool, standalone.id, "<p>" + long_text + " hidden</p>", 0, 2000));

    auto all = list_notes(pool, std::nullopt);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].id, linked.id);
    EXPECT_EQ((*all)[0].title, "interview");
    EXPECT_EQ((*all)[0].kind, "video");
    // The preview is plain text: a paragraph end becomes a line break and "&amp;" becomes "&".
    EXPECT_EQ((*all)[0].preview, "One\nTwo & three");
    EXPECT_EQ((*all)[1].kind, "standalone");
    EXPECT_EQ((*all)[1].preview.size(), 600u);

    // The ids are compared in order, so the cases also check that the note updated at 3000 comes
    // before the one updated at 2000. A blank query counts as none, the query is trimmed, and
    // lower-casing covers accented letters as well as ASCII.
    struct Case {
        std::optional<std::string> query;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {std::nullopt, {linked.id, standalone.id}},
        {"   ", {linked.id, standalone.id}},
        {"  CAFÉ ", {standalone.id}},
        {"HIDDEN", {standalone.id}},  // beyond the 600 characters of the preview
        {"two & THREE", {linked.id}},
        {"INTERVIEW", {linked.id}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        auto r = list_notes(pool, c.query);
        ASSERT_TRUE(r);
        std::vector<std::int64_t> ids;
        for (const auto& n : *r) ids.push_back(n.id);
        EXPECT_EQ(ids, c.ids) << c.query.value_or("(none)");
    }

    // The item in the library's trash marks its note.
    sql("UPDATE videos SET deleted_at = 5 WHERE id = " + std::to_string(item));
    EXPECT_TRUE((*list_notes(pool, std::nullopt))[0].media_removed);
}

TEST_F(NotesStore, NotesForIndexReadsLiveNotesWithTheirDisplayTitles) {
    const auto item = add_item("/m/Episode 1.mp4", "");
    const Note linked = must(create_note_for_video(pool, item, 1000));
    const Note loose = must(create_standalone_note(pool, "Loose", "<p>b</p>", 1000));
    const Note gone = must(create_standalone_note(pool, "Gone", "", 1000));
    ASSERT_TRUE(*trash_note(pool, gone.id, 2000));

    auto all = notes_for_index(pool, std::nullopt);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].title, "Episode 1");
    EXPECT_EQ((*all)[0].video_id, item);
    EXPECT_EQ((*all)[1].title, "Loose");
    EXPECT_EQ((*all)[1].body, "<p>b</p>");
    EXPECT_EQ(notes_for_index(pool, linked.id)->size(), 1u);
    // Asking for a trashed note by id gives an empty list and not an error.
    EXPECT_TRUE(notes_for_index(pool, gone.id)->empty());
    // A body given at creation does not count as a save, so the revision is still 0.
    EXPECT_EQ(loose.rev, 0);
}

}  // namespace
}  // namespace vellumora::notes
