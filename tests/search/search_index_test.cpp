// The trigram indexes of global search on a real database: with them the search answers exactly
// what the scanning statements answer (the same hits in the same order) on a table of queries,
// before and after changes the index has not caught up with; the triggers keep the index in step
// through every kind of write, bulk cue writes and the high-water mark included; a missing piece
// makes the search scan and the next upkeep rebuild.

#include "search/search_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_writer.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "notes/notes.hpp"
#include "search/fixture.hpp"
#include "search/search.hpp"
#include "subtitles/subtitles.hpp"
#include "support/wait.hpp"

namespace vellumora::search {
namespace {

using testing_support::SearchDb;

struct Query {
    std::string text;
    bool finds;  // the first corpus holds a hit for it (so the comparison is not of empty lists)
};

// Two-character and one-CJK-character terms, ASCII and non-ASCII case, accents, the wildcards
// "%" and "_" inside the query, markup characters, quotes, and a query longer than the pieces
// a trigram query keeps.
const std::vector<Query> kQueries = {
    {"ab", true},
    {"\xE6\x97\xA5", true},  // 日
    {"\xE6\x97\xA5\xE6\x9C\xAC", true},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},
    {"quill", true},
    {"QUILL", true},
    {"qUiLl", true},
    {"\xC3\xA9"
     "cole",
     true},  // école
    {"\xC3\x89"
     "COLE",
     true},  // ÉCOLE: LIKE folds ASCII only
    {"ecole", false},
    {"cafe", true},
    {"caf\xC3\xA9", true},
    {"CAF\xC3\x89", false},
    {"qu%ll", true},
    {"q_ill", true},
    {"50%", true},
    {"%%%", true},
    {"__", true},
    {"_ill", true},
    {"x%y%z", true},
    {"fish & chips", true},
    {"& chips", true},
    {"a&", false},
    {"<b>", true},
    {"&amp;", true},
    {"<tag>", true},
    {"say \"hi\"", true},
    {"\"hi", true},
    {"tie", true},
    {"kelvin", true},
    {"stra\xC3\x9F"
     "e",
     true},
    {"STRASSE", false},
    {"na\xC3\xAFve", true},
    {"hello quill pen with a very long tail of words that goes on past every piece kept", true},
    {"no such text anywhere", false},
};

class SearchIndex : public SearchDb {
  protected:
    void SetUp() override {
        SearchDb::SetUp();
        corpus();
    }

    std::vector<std::string> answer(db::Connection& conn, const std::string& query) {
        auto r = run_global_search(conn, query, 1000);
        EXPECT_TRUE(r) << r.error().text();
        std::vector<std::string> out;
        for (const auto& h : r.value_or(std::vector<SearchHit>{})) {
            JsonWriter w;
            w.value(h);
            out.push_back(*std::move(w).finish());
        }
        return out;
    }

    // The scanning statements' answers on a copy of the database as it is now, whose index has
    // lost a trigger and so is not used.
    std::vector<std::vector<std::string>> scanned() {
        const auto copy = dir.path() / ("scan" + std::to_string(++copies) + ".db");
        sql("VACUUM INTO '" + copy.string() + "'");
        auto conn = MUST(db::Connection::open(copy.string(), db::kOpenFlags));
        MUST(conn->exec("DROP TRIGGER IF EXISTS search_cue_index_insert"));
        EXPECT_FALSE(MUST(search_index_ready(*conn)));
        std::vector<std::vector<std::string>> out;
        for (const auto& q : kQueries) out.push_back(answer(*conn, q.text));
        return out;
    }

    // `first_corpus`: nothing changed since SetUp, so each query's `finds` holds.
    void expect_same_answers(const char* state, bool first_corpus) {
        SCOPED_TRACE(state);
        ASSERT_TRUE(MUST(search_index_ready(db())));
        const auto scans = scanned();
        std::size_t found = 0;
        for (std::size_t i = 0; i < kQueries.size(); ++i) {
            SCOPED_TRACE(kQueries[i].text);
            EXPECT_EQ(answer(db(), kQueries[i].text), scans[i]);
            if (first_corpus) {
                EXPECT_EQ(scans[i].empty(), !kQueries[i].finds);
            }
            found += scans[i].empty() ? 0 : 1;
        }
        EXPECT_GT(found, kQueries.size() / 2);
    }

    // FTS5's own check of an external-content index against its content table.
    void expect_index_in_step() {
        sql("INSERT INTO search_cue_index (search_cue_index) VALUES ('integrity-check')");
        sql("INSERT INTO search_note_index (search_note_index) VALUES ('integrity-check')");
    }

    std::int64_t cue(std::int64_t video, double start, const std::string& text,
                     const std::string& note = "",
                     std::optional<std::string> second = std::nullopt) {
        return add_cue(video, start, text, note, std::move(second));
    }

    void corpus() {
        talk = add_item("/m/cafe.mp4", "Caf\xC3\xA9 talk");
        fish = add_item("/m/fish.mp4", "Fish & Chips");
        numbers = add_item("/m/numbers.mp4", "50% numbers");
        cue(talk, 1, "Hello QUILL pen");
        cue(talk, 2, "a quill", "<b>bold</b> note");
        cue(talk, 3, "Qu%ll odd", "", "second QUILL language");
        cue(talk, 4,
            "\xC3\x89"
            "COLE maternelle");
        cue(talk, 5,
            "\xC3\xA9"
            "cole primaire");
        cue(talk, 6, "cafe au lait");
        cue(talk, 7, "caf\xC3\xA9 cr\xC3\xA8me");
        cue(talk, 8, "tie one");
        cue(talk, 8, "tie two");  // the same start: ties keep the scan's order
        cue(talk, 8, "tie three");
        cue(fish, 1, "fish & chips", "<p>Fish &amp; Chips</p>");
        cue(fish, 2, "say \"hi\" there", "a &lt;tag&gt; here");
        cue(fish, 3, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD");
        cue(fish, 4, "\xE6\x97\xA5\xE6\x9C\xAC");
        cue(fish, 5,
            "\xE2\x84\xAA"
            "elvin and kelvin");  // KELVIN SIGN
        cue(numbers, 1, "50% off", "", "q_ill underscore");
        cue(numbers, 2,
            "stra\xC3\x9F"
            "e",
            "x then y then z");
        cue(numbers, 3, "abc");
        cue(numbers, 4, "ab");
        cue(numbers, 5,
            "na\xC3\xAFve hello quill pen with a very long tail of words that goes on "
            "past every piece kept");
        for (int i = 0; i < 12; ++i) cue(numbers, 10 + i, "quill " + std::to_string(i));

        sql("INSERT INTO notes (video_id, title, body, rev, created_at, updated_at) VALUES "
            "(NULL, 'Quill notes', '', 0, 1, 5), "
            "(NULL, 'Ink', '<p>QUILL &amp; ink</p>', 0, 1, 5), "
            "(NULL, 'Tie A', '<p>tie</p>', 0, 1, 7), "
            "(NULL, 'Tie B', '<p>tie</p>', 0, 1, 7), "
            "(NULL, 'Tie C', '<p>tie</p>', 0, 1, 7), "
            "(NULL, 'Sure', '<p>50% sure, x%y%z</p>', 0, 1, 3), "
            "(NULL, 'Tags', '<p>a &lt;tag&gt; and <b>bold</b></p>', 0, 1, 4), "
            "(NULL, 'Caf\xC3\xA9 menu', '<p>caf\xC3\xA9 &amp; cake</p>', 0, 1, 2)");
        ASSERT_TRUE(notes::create_note_for_video(pool, talk, 6));
        ASSERT_TRUE(notes::append_to_video_note(pool, talk, "<p>quill in a section</p>",
                                                notes::AiSource::Voice, 8));
        sql("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, target_word, sentence, "
            "surface_form, target_start, target_end, start_ms, end_ms, created_at) VALUES "
            "('c1', " +
            std::to_string(talk) + ", 0, 'quill', 'a quill pen', 'quill', 2, 7, 0, 1, 1)");
        sql("INSERT INTO speakers (id, name) VALUES ('s1', 'Quill Keeper')");
    }

    std::int64_t talk = 0, fish = 0, numbers = 0;
    int copies = 0;
};

TEST_F(SearchIndex, AnswersAsTheScanBeforeAndAfterChangesAreCaughtUp) {
    MUST(ensure_search_index(db()));
    expect_same_answers("built", true);
    expect_index_in_step();

    // Writes of every kind, none folded in yet: the changes are candidates of their own.
    const auto added = cue(talk, 9, "new quill here", "<b>ab</b>");
    sql("UPDATE subtitles SET text = 'no longer' WHERE text = 'a quill'");
    sql("UPDATE subtitles SET text = 'now a quill' WHERE text = 'cafe au lait'");
    sql("UPDATE subtitles SET note = 'fish &amp; chips again' WHERE text = 'abc'");
    sql("UPDATE subtitles SET id = 9999 WHERE id = " + std::to_string(added));
    sql("UPDATE subtitles SET id = 10000 WHERE id = 9999");
    sql("UPDATE subtitles SET is_edited = 1, highlights = '[1]'");  // not an indexed text
    sql("DELETE FROM subtitles WHERE text = 'tie two'");
    sql("INSERT INTO subtitles (video_id, start_time, end_time, text) SELECT video_id, "
        "start_time, end_time, text || ' copy' FROM subtitles WHERE text LIKE 'quill%'");
    sql("DELETE FROM videos WHERE id = " + std::to_string(fish));  // its cues go with it
    sql("UPDATE notes SET body = '<p>plain now</p>' WHERE title = 'Ink'");
    sql("UPDATE notes SET title = 'Renamed quill' WHERE title = 'Sure'");
    sql("UPDATE notes SET deleted_at = 9 WHERE title = 'Tie B'");
    sql("DELETE FROM notes WHERE title = 'Tags'");
    ASSERT_TRUE(
        notes::append_to_video_note(pool, talk, "<p>more quill</p>", notes::AiSource::Voice, 10));
    // Notes take the next id after the largest, so the newest one's goes again, below the mark.
    sql("DELETE FROM notes WHERE id = (SELECT MAX(id) FROM notes)");
    sql("INSERT INTO notes (video_id, title, body, rev, created_at, updated_at) VALUES (NULL, "
        "'Quill again', '<p>ink</p>', 0, 1, 11)");
    ASSERT_TRUE(MUST(search_index_needs_upkeep(db())));
    expect_same_answers("changes waiting", false);

    MUST(ensure_search_index(db()));
    EXPECT_FALSE(MUST(search_index_needs_upkeep(db())));
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_cue_changes"), 0);
    expect_same_answers("caught up", false);
    expect_index_in_step();
}

// Bulk cue writes: replacing cues the index holds records their old texts once; replacing cues
// added since it caught up records nothing (they are above its mark). The search answers as the
// scan does throughout, and catching up raises the mark, so the next edit of such a cue is
// recorded.
TEST_F(SearchIndex, BulkCueWritesAndTheMark) {
    MUST(ensure_search_index(db()));
    const std::string mark = "SELECT high FROM search_cue_index_mark";
    EXPECT_EQ(count(mark), count("SELECT MAX(id) FROM subtitles"));
    sql("UPDATE subtitles SET text = 'edited quill' WHERE text = 'abc'");
    const auto talk_cues =
        count("SELECT COUNT(*) FROM subtitles WHERE video_id = " + std::to_string(talk));
    const auto freed =
        count("SELECT MIN(id) FROM subtitles WHERE video_id = " + std::to_string(talk));

    MUST(subtitles::replace_cues_plain(
        pool, talk, {{1, 2, "replaced quill"}, {3, 4, "tie again"}, {5, 6, "caf\xC3\xA9 noir"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_cue_changes WHERE indexed = 1"), talk_cues + 1);
    expect_same_answers("one replacement waiting", false);

    // Cues added by the first replacement go again before the index has seen them.
    const auto recorded = count("SELECT COUNT(*) FROM search_cue_changes");
    MUST(subtitles::replace_cues_plain(pool, talk,
                                       {{1, 2, "quill once more"},
                                        {2, 3, "Qu%ll odd"},
                                        {3, 4, "cafe au lait"},
                                        {4, 5,
                                         "\xC3\x89"
                                         "COLE maternelle"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_cue_changes"), recorded);
    subtitles::ImportedCueRow row;
    row.text = "imported quill";
    row.end_time = 1;
    row.note = "fish &amp; chips";
    row.text_secondary = "second ab";
    MUST(subtitles::replace_cues_imported(pool, fish, {row}));
    sql("UPDATE subtitles SET is_edited = 1 WHERE text = 'quill 3'");
    MUST(subtitles::replace_generated_cues(pool, numbers,
                                           {{"generated quill", std::nullopt, 100, 102},
                                            {"ab", "Anna", 110, 112},
                                            {"50% off", std::nullopt, 120, 122},
                                            {"stra\xC3\x9F"
                                             "e na\xC3\xAFve",
                                             std::nullopt, 130, 132}}));
    expect_same_answers("replacements waiting", false);

    MUST(ensure_search_index(db()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_cue_changes"), 0);
    EXPECT_EQ(count(mark), count("SELECT MAX(id) FROM subtitles"));
    expect_same_answers("caught up", false);
    expect_index_in_step();

    sql("UPDATE subtitles SET text = 'no quill now' WHERE text = 'quill once more'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_cue_changes"), 1);
    // A cue given an id below the mark that was freed before the index caught up: nothing holds
    // it but the insert's record.
    sql("INSERT INTO subtitles (id, video_id, start_time, end_time, text) VALUES (" +
        std::to_string(freed) + ", " + std::to_string(talk) + ", 9, 10, 'quill in a freed id')");
    MUST(subtitles::delete_cues_of_video(pool, fish));
    expect_same_answers("edited and deleted after catching up", false);
    MUST(ensure_search_index(db()));
    expect_index_in_step();

    // The earlier shape of this cache (a pause table, no mark) is made again.
    sql("DROP TABLE search_cue_index_mark; CREATE TABLE search_cue_pause (video_id INTEGER PRIMARY "
        "KEY)");
    EXPECT_FALSE(MUST(search_index_ready(db())));
    MUST(ensure_search_index(db()));
    EXPECT_TRUE(MUST(search_index_ready(db())));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'search_cue_pause'"), 0);
    expect_index_in_step();
    expect_same_answers("made again", false);
}

TEST_F(SearchIndex, AMissingPieceMeansScanningUntilTheIndexIsMadeAgain) {
    MUST(ensure_search_index(db()));
    sql("DROP TRIGGER search_note_index_update");
    EXPECT_FALSE(MUST(search_index_ready(db())));
    EXPECT_TRUE(MUST(search_index_needs_upkeep(db())));
    // A write the index does not hear of.
    sql("UPDATE notes SET body = '<p>quill feather</p>' WHERE title = 'Tie A'");
    auto scan = run_global_search(db(), "feather", 100);
    ASSERT_TRUE(scan) << scan.error().text();
    EXPECT_EQ(scan->size(), 1u);

    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    MUST(ensure_search_index(
        db(), [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }));
    EXPECT_TRUE(MUST(search_index_ready(db())));
    const auto texts =
        count("SELECT COUNT(*) FROM subtitles") + count("SELECT COUNT(*) FROM notes");
    ASSERT_FALSE(progress.empty());
    using Step = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(progress.front(), Step(0, texts));
    EXPECT_EQ(progress.back(), Step(texts, texts));
    expect_index_in_step();
    expect_same_answers("rebuilt", false);
}

TEST_F(SearchIndex, UpkeepFoldsTheChangesInBehindTheSearch) {
    MUST(ensure_search_index(db()));
    cue(talk, 20, "quill later");
    auto upkeep = std::make_shared<SearchIndexUpkeep>();
    upkeep->request(runtime, pool);
    upkeep->request(runtime, pool);  // while one runs, another is not queued
    EXPECT_TRUE(vellumora::testing::wait_until(
        [&] { return !search_index_needs_upkeep(db()).value_or(true); }));
    expect_index_in_step();
}

TEST(TrigramQuery, PiecesOfEachRunBetweenWildcards) {
    struct Case {
        std::string body;
        std::optional<std::string> query;
    } cases[] = {
        {"ab", std::nullopt},
        {"abc", R"("abc")"},
        {"QuIlL", R"("QuI" AND "uIl" AND "IlL")"},
        {"ab%cd_ef", std::nullopt},  // no run of three
        {"a%bcd", R"("bcd")"},
        {"bcd_bcd", R"("bcd")"},  // each piece once
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\""},
        {"a\"b", R"("a""b")"},
        {"%%%", std::nullopt},
        {"ab\xFF", std::nullopt},                  // not UTF-8
        {std::string("ab\0cd", 5), std::nullopt},  // NUL ends the text SQLite compares
        {"abcdefghijklmnopqrstuvwxyz",
         R"("abc" AND "bcd" AND "cde" AND "def" AND "efg" AND "fgh" AND "ghi" AND "hij" AND )"
         R"("ijk" AND "jkl" AND "klm" AND "lmn" AND "mno" AND "nop" AND "opq" AND "pqr")"},
    };
    for (const auto& c : cases) EXPECT_EQ(trigram_query(c.body), c.query) << c.body;
}

}  // namespace
}  // namespace vellumora::search
