// The upkeep that runs beside the start, on a real database made by the setup sequence, with
// fixture rows and a real card-media folder.

#include "host/startup_maintenance.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "host/setup.hpp"
#include "llm/conversations.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Runs the upkeep passes one at a time against a real database: the sweep of unused card media,
// the purge of old trashed notes and the deletion of expired chats. The base fixture performs a
// full setup and offers helpers that insert rows, read a column back, filter recorded events and
// capture standard error, which is where the passes report. Tests insert rows or files with chosen
// ages, call a pass directly and compare what is left with what was reported. The last test runs
// the repeating loop on its own thread of work and therefore waits for conditions instead of
// calling the pass.
constexpr std::int64_t kDay = 86'400'000;

class Maintenance : public testing::TempHomeTest {
  protected:
    // The temporary home has to be in place before the host is set up, because setup creates the
    // database there.
    void SetUp() override {
        TempHomeTest::SetUp();
        HostOptions opts;
        opts.record_events = true;
        host = std::make_unique<Host>(opts);
        auto r = host->setup();
        ASSERT_TRUE(r) << r.error().text();
    }
    void TearDown() override {
        // The host goes first, so its database is closed before the temporary home is torn down.
        host.reset();
        TempHomeTest::TearDown();
    }

    App& app() { return host->app(); }
    const db::DbPool& pool() { return app().state<AppState>().db; }

    // Binds the arguments to ?1, ?2 and so on. A failed ASSERT leaves this helper but not the
    // calling test, so the SQL is printed to show which statement it was.
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn) << conn.error().text();
        auto r = (*conn)->execute(sql, args...);
        ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
    }
    // Returns the first column of each row as text. It uses EXPECT because ASSERT cannot be used
    // in a function that returns a value; a failed query gives an empty list.
    std::vector<std::string> texts(std::string_view sql) {
        auto conn = db::db_conn(pool());
        EXPECT_TRUE(conn);
        auto r = (*conn)->query_rows(sql, [](const db::Statement& st) { return st.get_text(0); });
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::vector<std::string>{};
    }
    std::vector<RecordedEvent> events_named(std::string_view name) {
        std::vector<RecordedEvent> out;
        for (auto& e : host->events())
            if (e.event == name) out.push_back(e);
        return out;
    }

    // Runs `body` and returns what it wrote to standard error.
    template <class F>
    std::string stderr_of(F&& body) {
        ::testing::internal::CaptureStderr();
        // Captures cannot be nested, and output written after the body returns is missed, so the
        // body must do its work before it returns.
        body();
        return ::testing::internal::GetCapturedStderr();
    }

    std::unique_ptr<Host> host;
};

// --- card-media orphan sweep -------------------------------------------------------------------

class CardMediaSweep : public Maintenance {
  protected:
    fs::path folder() { return data_dir() / "card_media"; }
    // Files left by an earlier launch: written before this one began.
    void add_files(std::initializer_list<const char*> names) {
        fs::create_directories(folder());
        for (const char* n : names) {
            write_file(folder() / n, n);
            // Dated one hour back because the sweep keeps files newer than this launch; with the
            // current time they would survive for the wrong reason.
            fs::last_write_time(folder() / n,
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }
    std::vector<std::string> files_left() {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared. Sub-folders are listed too.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Adds a card whose id also serves as its word. A missing file name is stored as NULL, which
    // lets a test fill one reference column and leave the others out.
    void card(const char* id, std::optional<std::string> media, std::optional<std::string> us,
              std::optional<std::string> uk) {
        // The cards point at media 1. OR IGNORE lets a second card reuse the row that the first
        // one added.
        exec("INSERT OR IGNORE INTO videos (id, path) VALUES (1, '/m/1.mp4')");
        exec(
            "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
            "surface_form, target_start, target_end, start_ms, end_ms, created_at, media_file, "
            "audio_us_file, audio_uk_file) VALUES (?1, 1, 1, 's', ?1, ?1, 0, 1, 0, 1, 0, ?2, ?3, "
            "?4)",
            std::string(id), media, us, uk);
    }
    void occurrence(const char* card_id, std::optional<std::string> media,
                    std::optional<std::string> audio, std::optional<std::string> uk) {
        exec(
            "INSERT INTO vocab_occurrences (card_id, sentence, surface, span_start, span_end, "
            "created_at, media_file, audio_file, audio_uk_file) VALUES (?1, 's', 'w', 0, 1, 0, ?2, "
            "?3, ?4)",
            std::string(card_id), media, audio, uk);
    }
};

TEST_F(CardMediaSweep, DeletesOnlyUnreferencedFilesAndKeepsSubFolders) {
    // Every one of the six reference columns protects its file.
    card("c1", "card.jpg", "us.wav", std::nullopt);
    card("c2", std::nullopt, std::nullopt, "uk.wav");
    occurrence("c1", "occ.mp4", "occ.wav", "occ_uk.wav");
    // Seven files against six references, three from the cards and three from the occurrence, so
    // exactly one may go.
    add_files({"card.jpg", "us.wav", "uk.wav", "occ.mp4", "occ.wav", "occ_uk.wav", "orphan.jpg"});
    fs::create_directories(folder() / "sub");

    const auto err = stderr_of([&] { card_media_orphan_sweep(app()); });
    EXPECT_EQ(err, "[card_media] orphan sweep removed 1 file(s)\n");
    EXPECT_EQ(files_left(), (std::vector<std::string>{"card.jpg", "occ.mp4", "occ.wav",
                                                      "occ_uk.wav", "sub", "uk.wav", "us.wav"}));
}

// A reference list that was read and is empty is a valid answer and makes every file an orphan, in
// contrast to a list that could not be read.
TEST_F(CardMediaSweep, WithoutReferencesEveryFileGoesButNotAnEmptySubFolder) {
    add_files({"a.jpg", "b.wav"});
    fs::create_directories(folder() / "empty");
    const auto err = stderr_of([&] { card_media_orphan_sweep(app()); });
    EXPECT_EQ(err, "[card_media] orphan sweep removed 2 file(s)\n");
    EXPECT_EQ(files_left(), std::vector<std::string>{"empty"});
    // Nothing left to remove: nothing is said.
    EXPECT_EQ(stderr_of([&] { card_media_orphan_sweep(app()); }), "");
}

TEST_F(CardMediaSweep, UnreadableReferencesDeleteNothingButCreateTheFolder) {
    // One of the two tables that hold references is gone. Working from the other alone would
    // delete files that occurrences still use, so the sweep must give up altogether.
    exec("DROP TABLE vocab_occurrences");
    ASSERT_FALSE(fs::exists(folder()));
    auto err = stderr_of([&] { card_media_orphan_sweep(app()); });
    EXPECT_EQ(err,
              "[card_media] could not read referenced media files at startup; skipping orphan "
              "sweep this launch (next launch retries)\n");
    EXPECT_TRUE(fs::is_directory(folder()));

    // This file is old and unreferenced, so the failed read is the one thing that keeps it.
    add_files({"kept.jpg"});
    err = stderr_of([&] { card_media_orphan_sweep(app()); });
    EXPECT_EQ(files_left(), std::vector<std::string>{"kept.jpg"});
}

TEST_F(CardMediaSweep, FilesStoredDuringThisLaunchAreKept) {
    // A picture stored but not attached yet while the sweep runs.
    fs::create_directories(folder());
    // Neither file has a reference; they differ in age alone. This one keeps its current time,
    // which is later than the launch made in SetUp.
    write_file(folder() / "fresh.jpg", "f");
    add_files({"stale.jpg"});
    const auto err = stderr_of([&] { card_media_orphan_sweep(app()); });
    EXPECT_EQ(err, "[card_media] orphan sweep removed 1 file(s)\n");
    EXPECT_EQ(files_left(), std::vector<std::string>{"fresh.jpg"});
}

TEST_F(CardMediaSweep, AFolderThatCannotBeMadeIsReported) {
    // A file where the folder should be.
    write_file(folder(), "not a folder");
    const auto err = stderr_of([&] { card_media_orphan_sweep(app()); });
    EXPECT_TRUE(err.starts_with("[card_media] orphan sweep failed: ")) << err;
    // The obstacle must be left as it was, not removed to make room for the folder.
    EXPECT_EQ(read_file(folder()), "not a folder");
}

// --- trash purge ------------------------------------------------------------------------------

TEST_F(Maintenance, TrashPurgeRemovesNotesTrashedMoreThanThirtyDaysAgo) {
    // The ages of 31 and 29 days lie a full day on either side of the limit, so the moment between
    // this reading of the clock and the pass's own does not matter.
    const std::int64_t now = now_ms();
    exec(
        "INSERT INTO notes (title, created_at, updated_at, deleted_at) VALUES "
        "('old', 0, 0, ?1), ('recent', 0, 0, ?2), ('live', 0, 0, NULL)",
        now - 31 * kDay, now - 29 * kDay);
    EXPECT_EQ(stderr_of([&] { notes_trash_purge(app()); }), "[notes] purged 1 trashed note(s)\n");
    EXPECT_EQ(texts("SELECT title FROM notes ORDER BY title"),
              (std::vector<std::string>{"live", "recent"}));
    EXPECT_EQ(stderr_of([&] { notes_trash_purge(app()); }), "");
}

TEST_F(Maintenance, TrashPurgeFailureIsReported) {
    exec("DROP TABLE notes");
    const auto err = stderr_of([&] { notes_trash_purge(app()); });
    EXPECT_EQ(err, "[notes] trash purge failed: no such table: notes\n");
}

// --- chat retention ---------------------------------------------------------------------------

class ChatRetention : public Maintenance {
  protected:
    // Adds a conversation with one message, named after it with "-m" at the end, so that a test
    // can tell whether the messages went along with it.
    void conversation(const char* id, std::int64_t updated_at, bool pinned) {
        exec(
            "INSERT INTO conversations (id, title, created_at, updated_at, pinned) VALUES (?1, "
            "'t', 0, ?2, ?3)",
            std::string(id), updated_at, pinned);
        exec(
            "INSERT INTO chat_messages (id, conv_id, role, content, ts) VALUES (?1, ?2, 'user', "
            "'hello', 0)",
            std::string(id) + "-m", std::string(id));
    }
    void set_retention(const char* value) {
        ASSERT_TRUE(db::app_setting_set(pool(), llm::kChatRetentionKey, value));
    }
    // Old and recent, pinned and not, all against a retention of 14 days.
    void add_fixture() {
        const std::int64_t now = now_ms();
        conversation("old-a", now - 20 * kDay, false);
        conversation("old-pinned", now - 400 * kDay, true);
        conversation("old-b", now - 15 * kDay, false);
        conversation("recent", now - 13 * kDay, false);
    }
};

TEST_F(ChatRetention, OffValuesDeleteNothingAndSayNothing) {
    add_fixture();
    // The null entry must come first: it stands for a missing row, and once a value has been
    // stored the row exists. "10" is a proper number but not one of the accepted periods.
    for (const char* value : {static_cast<const char*>(nullptr), "10", "0", "seven", "", "-14"}) {
        if (value) set_retention(value);
        const auto err = stderr_of([&] { chat_retention_pass(app()); });
        EXPECT_EQ(err, "") << (value ? value : "(no row)");
        EXPECT_EQ(texts("SELECT id FROM conversations").size(), 4u);
    }
    EXPECT_TRUE(events_named("conversations-purged").empty());
}

TEST_F(ChatRetention, DeletesOldUnpinnedConversationsWithTheirMessagesAndAnnouncesThem) {
    add_fixture();
    // The blanks around the number are deliberate; the stored text is trimmed before it is read.
    set_retention(" 14 ");
    const auto err = stderr_of([&] { chat_retention_pass(app()); });
    EXPECT_EQ(err, "[chat] auto-deleted 2 old conversation(s)\n");
    EXPECT_EQ(texts("SELECT id FROM conversations ORDER BY id"),
              (std::vector<std::string>{"old-pinned", "recent"}));
    EXPECT_EQ(texts("SELECT conv_id FROM chat_messages ORDER BY conv_id"),
              (std::vector<std::string>{"old-pinned", "recent"}));
    const auto purged = events_named("conversations-purged");
    // The pass sends one event with the ids together, not one per conversation.
    ASSERT_EQ(purged.size(), 1u);
    const auto ids = Json::parse(purged[0].payload_json);
    ASSERT_TRUE(ids.is_array());
    EXPECT_EQ(ids.size(), 2u);
    // The ids are looked up one by one because the test does not rely on their order.
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), "old-a") != ids.end());
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), "old-b") != ids.end());
}

TEST_F(ChatRetention, FailureIsReportedWithoutAnEvent) {
    // A valid period is needed to get as far as the deletion; an off value would end the pass
    // before it touched the missing table.
    set_retention("7");
    exec("DROP TABLE chat_messages");
    const auto err = stderr_of([&] { chat_retention_pass(app()); });
    EXPECT_TRUE(err.starts_with("[chat] auto-delete failed: ")) << err;
    EXPECT_TRUE(events_named("conversations-purged").empty());
}

// A conversation goes when its time is below the cut-off: with 1000, the one at 999 is deleted and
// the one at 1000 stays.
TEST_F(ChatRetention, PurgeCutOffIsStrictAndAllOrNothing) {
    conversation("at-cutoff", 1000, false);
    conversation("before", 999, false);
    auto ids = llm::purge_expired_conversations(pool(), 1000);
    ASSERT_TRUE(ids) << ids.error().text();
    EXPECT_EQ(*ids, std::vector<std::string>{"before"});
    EXPECT_EQ(texts("SELECT id FROM conversations"), std::vector<std::string>{"at-cutoff"});

    // A failing step rolls the whole purge back.
    conversation("doomed", 0, false);
    // The trigger refuses the deletion of the conversation itself. Its message must still be there
    // afterwards, or a failed purge would leave a chat without its content.
    exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, "
        "'refused'); END");
    ids = llm::purge_expired_conversations(pool(), 1000);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().text(), "refused");
    EXPECT_EQ(texts("SELECT conv_id FROM chat_messages WHERE conv_id = 'doomed'"),
              std::vector<std::string>{"doomed"});
}

// Surrounding white space, a single plus sign and leading zeros are accepted, so "007" gives 7.
// Whatever does not come out as exactly 7, 14 or 30 gives 0, which means that nothing is deleted.
TEST(ChatRetentionDays, ReadsOnlySevenFourteenAndThirty) {
    const struct {
        std::optional<std::string> stored;
        std::uint32_t days;
    } cases[] = {
        {std::nullopt, 0}, {"7", 7},   {"14", 14},        {"30", 30},   {" 14 ", 14},
        {"+30", 30},       {"007", 7}, {"\t7\n", 7},      {"10", 0},    {"0", 0},
        {"-7", 0},         {"++7", 0}, {"7 days", 0},     {"seven", 0}, {"", 0},
        {"+", 0},          {"7.0", 0}, {"4294967303", 0},  // 2^32 + 7 overflows, it is not 7
    };
    for (const auto& c : cases) {
        EXPECT_EQ(llm::parse_chat_retention_days(c.stored), c.days)
            << (c.stored ? *c.stored : "(none)");
    }
}

TEST_F(ChatRetention, LoopRunsAtOnceThenAfterEachPauseAndSeesNewSettings) {
    conversation("old", now_ms() - 40 * kDay, false);
    // The short pause lets several passes happen within the test.
    ChatRetentionLoop loop(std::chrono::milliseconds(5));
    ASSERT_TRUE(loop.start(app()));
    // The first pass finds no stored setting, so the conversation must outlive it although it is
    // 40 days old.
    ASSERT_TRUE(testing::wait_until([&] { return loop.passes() >= 1; }));
    EXPECT_TRUE(events_named("conversations-purged").empty());
    // The setting is read afresh on every pass.
    set_retention("30");
    // Waits for the event and not for another pass, because a pass already under way may have read
    // the setting before it was stored.
    ASSERT_TRUE(testing::wait_until([&] { return !events_named("conversations-purged").empty(); }));
    loop.stop();
    const auto passes = loop.passes();
    // At least one pass ran without the setting and a later one did the purge.
    EXPECT_GE(passes, 2u);
    EXPECT_EQ(events_named("conversations-purged")[0].payload_json, R"(["old"])");
    EXPECT_TRUE(texts("SELECT id FROM conversations").empty());
    loop.stop();  // idempotent
    // The count has not moved since the first stop, so no pass runs after stop() has returned.
    EXPECT_EQ(loop.passes(), passes);
}

}  // namespace
}  // namespace vellumora::host
