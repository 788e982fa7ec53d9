// The notes table's migration steps: the one-time copy of the older study notes, its
// verification and rollback, and the columns added later.

#include "notes/notes.hpp"

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace vellumora::notes {
namespace {

class NotesMigration : public testing::FinalSchemaDb {
  protected:
    NotesMigration() : FinalSchemaDb(1) {}
    void SetUp() override {
        FinalSchemaDb::SetUp();
        if (HasFatalFailure()) return;
        // The final schema without `notes`: the shape of a database from before the conversion.
        sql("DROP TABLE notes");
    }
    bool notes_table_exists() {
        return count("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'notes'") >
               0;
    }
};

TEST_F(NotesMigration, CopiesNonEmptyStudyNotesOfMediaItems) {
    sql("INSERT INTO videos (id, path, created_at, study_note) VALUES "
        "(1, '/a.mp4', '2024-03-07 10:00:00', '<p>one</p>'),"
        "(2, '/b.mp4', '2024-03-08 11:30:15', '<p>two</p>'),"
        "(3, '/c.mp4', '2024-03-09 00:00:00', ''),"
        "(4, '/d.mp4', 'not a date', '<p>undated</p>')");
    sql("INSERT INTO videos (id, path, kind, study_note) VALUES (5, 'manual://vocab', 'notebook', "
        "'ignored')");

    ASSERT_TRUE(migrate_study_notes_to_notes(db()));
    EXPECT_FALSE(db().in_transaction());
    EXPECT_EQ(count("SELECT count(*) FROM notes"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE rev = 0 AND title IS NULL"), 3);
    EXPECT_EQ(count("SELECT created_at FROM notes WHERE video_id = 1"), 1709805600000);
    EXPECT_EQ(count("SELECT updated_at FROM notes WHERE video_id = 2"), 1709897415000);
    // An unreadable creation time falls back to the time of the migration.
    EXPECT_GT(count("SELECT created_at FROM notes WHERE video_id = 4"), 1709897415000);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                    "'idx_notes_updated'"),
              1);
    // The legacy column stays as it was.
    EXPECT_EQ(count("SELECT count(*) FROM videos WHERE study_note != ''"), 4);

    // A second run finds the table and does nothing.
    sql("UPDATE videos SET study_note = 'later' WHERE id = 3");
    ASSERT_TRUE(migrate_study_notes_to_notes(db()));
    EXPECT_EQ(count("SELECT count(*) FROM notes"), 3);
}

TEST_F(NotesMigration, TableKeepsItsConstraints) {
    ASSERT_TRUE(migrate_study_notes_to_notes(db()));
    ASSERT_TRUE(migrate_notes_columns(db()));
    // A note without an item needs a non-empty title.
    auto untitled = db().exec(
        "INSERT INTO notes (video_id, title, created_at, updated_at) VALUES (NULL, '', 0, 0)");
    EXPECT_FALSE(untitled);
    sql("INSERT INTO videos (id, path) VALUES (1, '/a.mp4')");
    sql("INSERT INTO notes (video_id, created_at, updated_at) VALUES (1, 0, 0)");
    EXPECT_FALSE(
        db().exec("INSERT INTO notes (video_id, created_at, updated_at) VALUES (1, 0, 0)"));
}

TEST_F(NotesMigration, FailedCopyIsRolledBack) {
    sql("INSERT INTO videos (id, path, study_note) VALUES (1, '/a.mp4', 'x')");
    // An index of that name elsewhere makes the creation batch fail after BEGIN.
    sql("CREATE INDEX idx_notes_updated ON videos(title)");
    auto r = migrate_study_notes_to_notes(db());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("idx_notes_updated"), std::string::npos) << r.error().text();
    EXPECT_FALSE(db().in_transaction());
    EXPECT_FALSE(notes_table_exists());
}

TEST_F(NotesMigration, VerificationFailureNamesTheCounts) {
    sql("INSERT INTO videos (id, path, study_note) VALUES (1, '/a.mp4', 'x'), (2, '/b.mp4', 'y')");
    // A temporary table shadows `notes` for the copy and alters what lands in it, so the copy no
    // longer matches the study notes.
    sql("CREATE TEMP TABLE notes (id INTEGER PRIMARY KEY, video_id INTEGER, title TEXT, body TEXT "
        "NOT NULL "
        "DEFAULT '', rev INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at "
        "INTEGER NOT NULL)");
    sql("CREATE TEMP TRIGGER garble AFTER INSERT ON notes BEGIN UPDATE notes SET body = 'changed' "
        "WHERE id = new.id; END");
    auto r = migrate_study_notes_to_notes(db());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "notes migration verification failed: expected 2, copied 2, 2 differ");
    EXPECT_FALSE(db().in_transaction());
    EXPECT_FALSE(notes_table_exists());
}

TEST_F(NotesMigration, ColumnsAreAddedOnce) {
    ASSERT_TRUE(migrate_study_notes_to_notes(db()));
    const std::string columns =
        "SELECT count(*) FROM pragma_table_info('notes') WHERE name IN ('deleted_at', "
        "'trashed_from_video_id')";
    EXPECT_EQ(count(columns), 0);
    ASSERT_TRUE(migrate_notes_columns(db()));
    EXPECT_EQ(count(columns), 2);
    ASSERT_TRUE(migrate_notes_columns(db()));
    EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('notes')"), 9);

    // The item a trashed note came from is cleared when the item goes.
    sql("INSERT INTO videos (id, path) VALUES (1, '/a.mp4')");
    sql("INSERT INTO notes (video_id, title, created_at, updated_at, deleted_at, "
        "trashed_from_video_id) "
        "VALUES (NULL, 'T', 0, 0, 5, 1)");
    sql("DELETE FROM videos WHERE id = 1");
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE trashed_from_video_id IS NULL"), 1);
}

}  // namespace
}  // namespace vellumora::notes
