// The note and search commands through the headless host on a real database: answers, events and
// the re-indexing they schedule (with a short delay and a hashed embedder registered before the
// setup, so the schedule runs in test time).

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "db/pool.hpp"
#include "host/setup.hpp"
#include "media/videos.hpp"
#include "platform/headless/recording.hpp"
#include "search/media_search.hpp"
#include "search/memory.hpp"
#include "search/notes_index.hpp"
#include "search/text_embed.hpp"
#include "support/embedding_files.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Calls the note and search commands on a host in a temporary home and follows what they set off:
// recorded events, and index runs that add or remove rows in the memory folder. The tests hold the
// same NoteIndexer the host uses, so runs() shows whether scheduled work took place. That work
// happens later than the command's answer, so a test waits for the expected count or rows, and
// where a surplus run would be wrong it sleeps past the 300 ms delay and counts again.
class NoteCommands : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host::HostOptions opts;
        opts.record_events = true;
        opts.opener = std::make_shared<platform::RecordingOpener>();
        opts.dialogs = std::make_shared<platform::ScriptedDialogs>();
        host = std::make_unique<host::Host>(opts);
        auto& states = host->app().states();
        states.manage(std::make_shared<search::TextEmbedding>(search::TextEmbedding{embedder}));
        indexer = std::make_shared<search::NoteIndexer>(host->app(), 300ms);
        // One object is managed under two types, so work requested through the NoteMaintenance
        // interface lands in the same run count as work requested of the indexer itself.
        states.manage(indexer);
        states.manage(std::static_pointer_cast<media::NoteMaintenance>(indexer));
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        // The host has to go before the base class takes down the home it worked in.
        host.reset();
        TempHomeTest::TearDown();
    }

    Outcome call(std::string_view name, json args = json::object()) {
        return host->call(name, std::move(args));
    }
    // A failed command is recorded as a test failure but does not stop the test, which goes on
    // with a null JSON in place of the answer.
    json ok(std::string_view name, json args = json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        return o.ok ? json::parse(o.body) : json();
    }
    std::string error(std::string_view name, json args = json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body;
        return o.body;
    }
    std::vector<RecordedEvent> note_events() {
        std::vector<RecordedEvent> out;
        for (auto& e : host->events()) {
            if (e.event.starts_with("note-")) out.push_back(e);
        }
        return out;
    }
    const db::DbPool& pool() { return host->app().state<AppState>().db; }
    void sql(const std::string& text) {
        auto c = db::db_conn(pool());
        ASSERT_TRUE(c);
        ASSERT_TRUE((*c)->exec(text));
    }
    search::vector_db::StoreFolder memory() {
        return host->app().state<search::MemoryState>().folder;
    }
    // Sorted, so tests can compare whole lists. A table that is absent or cannot be opened also
    // gives an empty list, which lets a test poll before the first run has written anything.
    std::vector<std::string> memory_ids() {
        auto open = search::media_search_open_table(memory());
        if (!open || !*open) return {};
        std::vector<std::string> out;
        auto all = (*open)->store.select((*open)->table, {"id"});
        for (auto& r : all->rows) {
            out.push_back(std::get<std::string>(r.values[0]));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<host::Host> host;
    std::shared_ptr<HashedEmbedder> embedder = std::make_shared<HashedEmbedder>();
    std::shared_ptr<search::NoteIndexer> indexer;
};

TEST_F(NoteCommands, StandaloneNotesSavesAndConflicts) {
    // A blank title is replaced when a note is created but refused when it is renamed.
    auto note = ok("note_create_standalone", {{"title", "  "}});
    EXPECT_EQ(note["id"], 1);
    EXPECT_EQ(note["title"], "Untitled note");
    EXPECT_EQ(note["video_id"], nullptr);
    EXPECT_EQ(note["rev"], 0);
    EXPECT_EQ(note["created_at"], note["updated_at"]);
    EXPECT_EQ(error("note_rename", {{"id", 1}, {"title", "  "}}), "a note title cannot be empty");

    auto saved = ok("note_save", {{"id", 1}, {"body", "<p>B</p>"}, {"baseRev", 0}});
    EXPECT_EQ(saved["kind"], "saved");
    EXPECT_EQ(saved["rev"], 1);
    // baseRev 0 is stale, since the save above made the revision 1. A conflict hands back the
    // stored body and revision and writes nothing: note_get below still finds the B text.
    auto conflict = call("note_save", {{"id", 1}, {"body", "<p>C</p>"}, {"baseRev", 0}});
    EXPECT_EQ(conflict.body, R"({"kind":"conflict","body":"<p>B</p>","rev":1})");
    // The same body at the current revision changes nothing, so updated_at stays as it was.
    auto same = ok("note_save", {{"id", 1}, {"body", "<p>B</p>"}, {"baseRev", 1}});
    EXPECT_EQ(same["updated_at"], saved["updated_at"]);
    EXPECT_EQ(ok("note_get", {{"id", 1}})["body"], "<p>B</p>");
    EXPECT_EQ(ok("note_get", {{"id", 9}}), nullptr);
    EXPECT_EQ(ok("note_for_video", {{"videoId", 9}}), nullptr);
    EXPECT_TRUE(note_events().empty());  // saves are not announced

    // One index run for the burst, none for the unchanged save.
    ASSERT_TRUE(wait_until([&] { return indexer->runs() == 1; }));
    // Longer than the 300 ms delay, so a second run would have had time to show.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(indexer->runs(), 1u);
    EXPECT_EQ(memory_ids(), std::vector<std::string>{"note_1_c0"});

    EXPECT_EQ(error("note_save", {{"id", 1}, {"body", "x"}}),
              "invalid args `baseRev` for command `note_save`: command note_save missing required "
              "key baseRev");
}

TEST_F(NoteCommands, TrashRestoreAndDeleteForeverWithTheirEvents) {
    // With an empty title the file name stands in without its extension, which is why the Trash
    // lists "Lesson 3".
    sql("INSERT INTO videos (id, path, title) VALUES (5, '/clips/Lesson 3.m4a', '')");
    auto note = ok("note_create_for_video", {{"videoId", 5}});
    const auto id = note["id"].get<std::int64_t>();
    ok("note_save", {{"id", id}, {"body", "<p>words</p>"}, {"baseRev", 0}});
    ASSERT_TRUE(wait_until([&] { return !memory_ids().empty(); }));

    EXPECT_EQ(ok("note_trash", {{"id", id}}), true);
    // The rows go at once, without the delay.
    ASSERT_TRUE(wait_until([&] { return memory_ids().empty(); }, 250ms));
    // Trashing a second time answers false and sends no further event.
    EXPECT_EQ(ok("note_trash", {{"id", id}}), false);
    auto events = note_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "note-trashed");
    EXPECT_EQ(events[0].payload_json, R"({"note_id":)" + std::to_string(id) + "}");

    auto trash = ok("notes_trash_list");
    ASSERT_EQ(trash.size(), 1u);
    // The note was made for a video, yet in the Trash it counts as standalone and carries the
    // video's display title.
    EXPECT_EQ(trash[0]["kind"], "standalone");
    EXPECT_EQ(trash[0]["title"], "Lesson 3");

    auto restored = ok("note_restore", {{"id", id}});
    EXPECT_EQ(restored["relinked"], true);
    EXPECT_EQ(restored["fell_back"], false);
    // Linked to its video again, the note has no title of its own; the one shown in the Trash is
    // gone.
    EXPECT_EQ(restored["note"]["title"], nullptr);
    events = note_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].event, "note-changed");
    EXPECT_EQ(events[1].payload_json,
              R"({"note_id":)" + std::to_string(id) + R"(,"video_id":5,"rev":1})");
    ASSERT_TRUE(wait_until([&] { return !memory_ids().empty(); }));

    ok("note_trash", {{"id", id}});
    // A new note takes the video while the first is in the Trash, so the restore cannot relink the
    // old one and falls back.
    ok("note_create_for_video", {{"videoId", 5}});
    auto fell = ok("note_restore", {{"id", id}});
    EXPECT_EQ(fell["relinked"], false);
    EXPECT_EQ(fell["fell_back"], true);

    // The note has been restored, so deleting it forever is an error. An id that no note has
    // answers false instead.
    EXPECT_EQ(error("note_delete_forever", {{"id", id}}),
              "note " + std::to_string(id) + " is not in the Trash");
    EXPECT_EQ(ok("note_delete_forever", {{"id", 77}}), false);
    EXPECT_EQ(ok("notes_empty_trash"), json::array());
}

TEST_F(NoteCommands, AppendedSectionsAreAnnouncedAndSourcesChecked) {
    sql("INSERT INTO videos (id, path, title) VALUES (3, '/m/talk.mp4', 'Talk')");
    // Markup that holds only blanks adds nothing: the answer is null and no event is sent.
    EXPECT_EQ(
        ok("note_append_to_video", {{"videoId", 3}, {"html", "<p> </p>"}, {"source", "voice"}}),
        nullptr);
    EXPECT_TRUE(note_events().empty());
    // The video had no note yet, so the append creates one, and its revision is already 1.
    auto note =
        ok("note_append_to_video", {{"videoId", 3}, {"html", "<b>word</b>"}, {"source", "voice"}});
    EXPECT_EQ(note["rev"], 1);
    const std::string body = note["body"];
    // The value of data-added-at differs from run to run, so the section is checked up to that
    // value and after it.
    EXPECT_TRUE(
        body.starts_with(R"(<section data-ai-addition="" data-source="voice" data-added-at=")"));
    EXPECT_TRUE(body.ends_with(R"("><b>word</b></section>)"));
    ASSERT_EQ(note_events().size(), 1u);
    EXPECT_EQ(note_events()[0].event, "note-changed");
    EXPECT_EQ(error("note_append_to_video", {{"videoId", 3}, {"html", "x"}, {"source", "Voice"}}),
              "invalid args `source` for command `note_append_to_video`: unknown variant `Voice`, "
              "expected one of `voice`, `analysis`, `feedback`, `scheduler`");
    // A source may also come as an object with its name as the key and null as the value. The name
    // itself is matched by case, as the refused "Voice" shows.
    ok("note_append_to_video",
       {{"videoId", 3}, {"html", "y"}, {"source", {{"analysis", nullptr}}}});

    // Outer blanks and case in the query do not matter. One entry is listed, so the second append
    // went into the same note.
    auto listed = ok("notes_list", {{"query", " TALK "}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["kind"], "video");
    EXPECT_EQ(ok("notes_list", {{"query", nullptr}}).size(), 1u);
}

TEST_F(NoteCommands, SchedulingCollapsesBurstsAndFollowsTheTrash) {
    auto a = ok("note_create_standalone", {{"title", "a"}})["id"].get<std::int64_t>();
    auto b = ok("note_create_standalone", {{"title", "b"}})["id"].get<std::int64_t>();
    const auto start = std::chrono::steady_clock::now();
    // The saves are 60 ms apart, well inside the 300 ms delay, so the three end in one run. Each
    // baseRev is the revision the save before it left: 0, 1, 2.
    for (int rev = 0; rev < 3; ++rev) {
        ok("note_save",
           {{"id", a}, {"body", "<p>a" + std::to_string(rev) + "</p>"}, {"baseRev", rev}});
        std::this_thread::sleep_for(60ms);
    }
    ok("note_save", {{"id", b}, {"body", "<p>b</p>"}, {"baseRev", 0}});
    ASSERT_TRUE(wait_until([&] { return indexer->runs() == 2; }));
    // The third save comes after two sleeps of 60 ms and then waits out the delay, so both runs
    // cannot be over before 120 + 300 = 420 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms + 300ms);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(indexer->runs(), 2u);  // one per note

    // A save, then the trash before the delay ends: the save's run finds itself outdated.
    ok("note_save", {{"id", b}, {"body", "<p>b2</p>"}, {"baseRev", 1}});
    ok("note_trash", {{"id", b}});
    ASSERT_TRUE(wait_until([&] { return indexer->runs() == 3; }));
    // Outlasts the delay of the save made before the trash, so the count would reach 4 if that
    // save still led to a run.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(indexer->runs(), 3u);
    EXPECT_EQ(memory_ids(), std::vector<std::string>{"note_" + std::to_string(a) + "_c0"});

    // Deleting a library item keeps its note (under the item's display title) and re-indexes it.
    sql("INSERT INTO videos (id, path, title) VALUES (8, '/m/Episode 2.mp4', '')");
    auto c = ok("note_create_for_video", {{"videoId", 8}})["id"].get<std::int64_t>();
    ok("note_save", {{"id", c}, {"body", "<p>c</p>"}, {"baseRev", 0}});
    ASSERT_TRUE(wait_until([&] { return indexer->runs() == 4; }));
    // Plants a study_note row for video 8 under an id that differs from the one the note's own row
    // has. Deleting the video must remove this row while the note's row remains. Only ids are read
    // back, so the constant vector plays no part.
    ASSERT_TRUE(search::write_records(
        memory(), std::vector<search::MediaSearchRow>{{"snote_8_c0", "study_note", 0, 8, "E", 0, 0,
                                                       "old", std::vector<float>(384, 0.1f)}}));
    auto deleted =
        call("delete_video", {{"videoId", 8}, {"mode", "media_and_data"}, {"confirmed", true}});
    ASSERT_TRUE(deleted.ok) << deleted.body;
    // The ids below are read after this fifth run, when the kept note has been indexed again.
    ASSERT_TRUE(wait_until([&] { return indexer->runs() == 5; }));
    const auto kept = ok("note_get", {{"id", c}});
    EXPECT_EQ(kept["video_id"], nullptr);
    EXPECT_EQ(kept["title"], "Episode 2");
    const auto ids = memory_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "snote_8_c0"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "note_" + std::to_string(c) + "_c0"), 1);
}

TEST_F(NoteCommands, SearchAndTheMemoryReport) {
    sql("INSERT INTO videos (id, path, title) VALUES (1, '/m/talk.mp4', 'Talk')");
    sql("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (1, 65.9, 67, 'a "
        "Talk cue'), (1, 3725.5, 3727, 'later talk')");
    // A single letter finds nothing, although the title and both cues contain it.
    EXPECT_EQ(ok("search_global", {{"query", " a "}}), json::array());
    auto hits = call("search_global", {{"query", "Talk"}});
    ASSERT_TRUE(hits.ok) << hits.body;
    // ordered_json keeps the keys in the order the command wrote them, which the exact text below
    // depends on; plain json would sort them.
    const auto parsed = nlohmann::ordered_json::parse(hits.body);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].dump(),
              R"({"kind":"video","primary":"Talk","secondary":null,"snippet":null,"video_id":1,)"
              R"("subtitle_id":null,"seek_secs":null,"speaker_id":null,"note_id":null})");
    // Times are cut to whole seconds, not rounded: 65.9 becomes 65, or 01:05. The bytes C2 B7 are
    // a middle dot in UTF-8.
    EXPECT_EQ(parsed[1]["secondary"], "Talk \xC2\xB7 01:05");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hour is left out when it is zero, as
    // in the hit above, and seek_secs keeps the fraction.
    EXPECT_EQ(parsed[2]["secondary"], "Talk \xC2\xB7 01:02:05");
    EXPECT_EQ(parsed[2]["seek_secs"], 3725.5);
    EXPECT_EQ(ok("search_global", {{"query", "Talk"}, {"limit", 1}}).size(), 1u);
    EXPECT_EQ(ok("search_global", {{"query", "Talk"}, {"limit", 0}}), json::array());

    auto report = ok("memory_unindexed_videos");
    // This text comes from plain json, so its keys are in alphabetical order whatever order the
    // command used.
    EXPECT_EQ(report.dump(), R"([{"cueCount":2,"reason":"missing","title":"Talk","videoId":1}])");
}

}  // namespace
}  // namespace vellumora::testing
