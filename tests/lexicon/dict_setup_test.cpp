// The dictionary's set-up at start, on fixture files in a fresh data folder: markers, the
// `source` column, the list imports and the slot-free forms; what it writes to standard error.

#include <gtest/gtest.h>

#include "lexicon/dict_setup.hpp"
#include "lexicon/fixture.hpp"

namespace vellumora::lexicon {
namespace {

using testing::TempDir;
using testing::write_dictionary;

// Besides good rows it holds a blank line and a row that ends before its level, both to be
// skipped. Into an empty dictionary it gives five rows: "a.m.", "am", "must", "seven" and "run".
// The spellings in capitals fold into the first two.
constexpr std::string_view kCefrj =
    "headword\tpos\tCEFR\tCoreInventory 1\tCoreInventory 2\tThreshold\r\n"
    "a.m./A.M./am/AM\tadverb\tA1\t\t\t\r\n"
    "  \r\n"
    "must\tmodal auxiliary\tA1\t\t\t\r\n"
    "seven\tnumber\tA1\t\t\t\r\n"
    "short\tnoun\r\n"
    "run\tnoun\tB1\t\t\t\r\n";
// The last row has no number as its value and is skipped, which leaves two.
constexpr std::string_view kZipf = "word\tzipf\r\nbeginning\t5.00\r\nzeng\t2.50\r\nbad\tx\r\n";

class DictSetup : public ::testing::Test {
  protected:
    // The messages on standard error are what the tests compare, so an empty string means that
    // this start had nothing to do or to report.
    std::string setup(const DictionaryLists& lists) {
        ::testing::internal::CaptureStderr();
        setup_dictionary(dir.path(), lists);
        return ::testing::internal::GetCapturedStderr();
    }
    std::filesystem::path path() const { return dir.path() / "dictionary.db"; }
    // Opens a new connection for each use, which closes with the statement that asked for it, so
    // none is left open when setup() runs again.
    std::unique_ptr<db::Connection> open() {
        auto c = db::Connection::open(path().string(), SQLITE_OPEN_READWRITE);
        EXPECT_TRUE(c);
        return std::move(*c);
    }
    std::string scalar(const std::string& sql) {
        auto r = open()->query_scalar<std::string>(sql);
        EXPECT_TRUE(r) << r.error().text() << "\n" << sql;
        return r && *r ? **r : "<none>";
    }
    TempDir dir;
};

// A missing dictionary is passed over in silence, and opening one must not create the file.
TEST_F(DictSetup, WithoutTheFileNothingHappens) {
    EXPECT_EQ(setup({kCefrj, kZipf}), "");
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(DictSetup, WithoutTheTableItFailsAndSetsNoMarker) {
    write_dictionary(path(), {}, {}, /*with_table=*/false);
    const auto err = setup({kCefrj, kZipf});
    EXPECT_NE(err.find("[dict_setup] migration failed: "), std::string::npos) << err;
    EXPECT_NE(err.find("no such table: dictionary"), std::string::npos) << err;
    EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS TEXT) FROM dict_meta"), "0");
}

// The four rows stand for four cases: a word the list has too, a phrase with a slot ("sb/sth"), a
// phrase without one, and a header line that was once stored as a word.
TEST_F(DictSetup, ImportsMigratesAndRunsOnce) {
    write_dictionary(path(), {{"run", "b1", "noun"},
                              {"take sb/sth away", "b1", "phrasal verb"},
                              {"look forward to", "b2", "phrasal verb"},
                              {"header", "level", "noun"}});
    const auto err = setup({kCefrj, kZipf});
    EXPECT_EQ(err,
              "[dict_setup] CEFR-J import: 4 new rows\n"  // "run"/noun is already there
              "[dict_setup] slot-canonical migration applied\n"
              "[dict_setup] zipf frequency table imported\n");
    EXPECT_EQ(scalar("SELECT word || '|' || pos || '|' || cefr || '|' || source FROM dictionary "
                     "WHERE word = 'a.m.'"),
              "a.m.|adverb|a1|cefrj");
    // Every spelling of a "/" headword, each once ("a.m./A.M./am/AM").
    EXPECT_EQ(scalar("SELECT group_concat(word, ',') FROM (SELECT word FROM dictionary WHERE pos "
                     "= 'adverb' ORDER BY word)"),
              "a.m.,am");
    // The list's "modal auxiliary" is stored under the dictionary's own term.
    EXPECT_EQ(scalar("SELECT pos FROM dictionary WHERE word = 'must'"), "modal verb");
    EXPECT_EQ(scalar("SELECT pos FROM dictionary WHERE word = 'seven'"), "number");
    // A row that was there before the import keeps its source, so the list adds to the dictionary
    // and does not take it over.
    EXPECT_EQ(scalar("SELECT source FROM dictionary WHERE word = 'run'"), "oxford");
    EXPECT_EQ(scalar("SELECT cefr || '|' || pos || '|' || source FROM dictionary WHERE word = "
                     "'take away'"),
              "b1|phrasal verb|slotcanon");
    // Only "take sb/sth away" had a slot to drop. "look forward to" gets no second row.
    EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS TEXT) FROM dictionary WHERE source = 'slotcanon'"),
              "1");
    EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS TEXT) FROM dictionary WHERE cefr = 'level'"), "0");
    EXPECT_EQ(scalar("SELECT CAST(zipf AS TEXT) FROM word_zipf WHERE word = 'zeng'"), "2.5");
    EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS TEXT) FROM word_zipf"), "2");
    // This marker stores how many rows were new: "a.m.", "am", "must" and "seven".
    EXPECT_EQ(scalar("SELECT value FROM dict_meta WHERE key = 'cefrj_imported_v1'"), "4");
    // A fresh import takes all spellings at once, so this step is marked as done without a message
    // of its own.
    EXPECT_EQ(scalar("SELECT value FROM dict_meta WHERE key = 'cefrj_variants_v2'"), "done");

    EXPECT_EQ(setup({kCefrj, kZipf}), "");  // a second start
}

TEST_F(DictSetup, AListMissingFromTheBuildIsImportedByALaterBuild) {
    write_dictionary(path(), {{"walk", "a1", "verb"}});
    // Five and not four, since "run" is not in the dictionary yet. The missing list gives neither
    // a message nor a marker.
    EXPECT_EQ(setup({kCefrj, std::nullopt}),
              "[dict_setup] CEFR-J import: 5 new rows\n"
              "[dict_setup] slot-canonical migration applied\n");
    EXPECT_EQ(scalar("SELECT CAST(COUNT(*) AS TEXT) FROM dict_meta WHERE key = 'zipf_v1'"), "0");
    // Each step has its own marker, so only the one still open runs now.
    EXPECT_EQ(setup({kCefrj, kZipf}), "[dict_setup] zipf frequency table imported\n");
}

// A dictionary imported when only the first spelling was taken gets the others once, and a row
// of the same word and part of speech without a level (a seed row) takes the list's level. A word
// that comes first as a later spelling ("tint" of "hue/tint") gets that line's level, as a fresh
// import gives it, over the level its own later line gave the first import.
TEST_F(DictSetup, AnEarlierImportGetsTheOtherSpellingsOnce) {
    // "tint" stands here twice, as the second spelling of "hue" with A2 and on its own line with
    // B2. The earlier line decides.
    constexpr std::string_view kSpellings =
        "headword\tpos\tCEFR\tCoreInventory 1\tCoreInventory 2\tThreshold\r\n"
        "color/colour\tnoun\tA1\t\t\t\r\n"
        "gray/grey\tadjective\tA1\t\t\t\r\n"
        "cafe/café\tnoun\tA1\t\t\t\r\n"
        "hue/tint\tnoun\tA2\t\t\t\r\n"
        "tint\tnoun\tB2\t\t\t\r\n";
    // The first spellings are present, while "colour" and "grey" lack a level, once as an empty
    // text and once as NULL. "grey" as a verb is not in the list and must stay without one.
    write_dictionary(path(), {{"color", "a1", "noun"},
                              {"gray", "a1", "adjective"},
                              {"cafe", "a1", "noun"},
                              {"colour", "", "noun"},
                              {"grey", std::nullopt, "adjective"},
                              {"grey", "", "verb"}});
    // Builds the state that an earlier import leaves: the markers for the import, the slots and
    // the frequencies are set and the one for the spellings is not, so only that step runs.
    ASSERT_TRUE(open()->exec(
        "ALTER TABLE dictionary ADD COLUMN source TEXT DEFAULT 'oxford';"
        "CREATE TABLE dict_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO dictionary (word, cefr, pos, source) VALUES ('hue', 'a2', 'noun', 'cefrj'), "
        "('tint', 'b2', 'noun', 'cefrj');"
        "INSERT INTO dict_meta VALUES ('cefrj_imported_v1', '5'), ('slotcanon_v1', 'done'), "
        "('zipf_v1', 'done');"));
    // The new row is "café". The levels filled are those of "colour", of "grey" as an adjective,
    // and of "tint", which goes from b2 to a2.
    EXPECT_EQ(setup({kSpellings, kZipf}),
              "[dict_setup] CEFR-J spellings: 1 new rows, 3 levels filled\n");
    // Sorted by rowid, so it also shows that rows are changed in place and that "café" is added at
    // the end. COALESCE writes "-" for NULL, which sets it apart from an empty level.
    EXPECT_EQ(scalar("SELECT group_concat(word || '|' || pos || '|' || COALESCE(cefr, '-') || '|' "
                     "|| source, ',') FROM (SELECT * FROM dictionary ORDER BY rowid)"),
              "color|noun|a1|oxford,gray|adjective|a1|oxford,cafe|noun|a1|oxford,"
              "colour|noun|a1|oxford,grey|adjective|a1|oxford,grey|verb||oxford,"
              "hue|noun|a2|cefrj,tint|noun|a2|cefrj,café|noun|a1|cefrj");
    EXPECT_EQ(setup({kSpellings, kZipf}), "");
}

}  // namespace
}  // namespace vellumora::lexicon

namespace vellumora::lexicon {
namespace {

// Walks through the built-in list line by line. The checks are ASSERTs, so a broken list stops at
// its first bad line and does not report thousands.
TEST(DictLists, TheWordFrequencyListIsBuiltInFalling) {
    const auto lists = builtin_dictionary_lists();
    ASSERT_TRUE(lists.zipf);
    std::string_view text = *lists.zipf;
    ASSERT_TRUE(text.starts_with("word\tzipf\r\n"));
    // The length of the header: 4 + 1 + 4 characters and the two of the line end.
    text.remove_prefix(11);
    // Starts at the highest value allowed, so the first row is checked against that bound and each
    // later one against the row before it. Equal values may follow each other.
    double last = 5.0;
    std::size_t rows = 0;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        // Holds for the last line as well: the list has to end with a line end.
        ASSERT_NE(end, std::string_view::npos);
        const auto line = text.substr(0, end);
        // Moves past the line and its two end characters. The view in `line` stays valid, since
        // only the start of `text` moves and the characters remain where they are.
        text.remove_prefix(end + 2);
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string_view::npos) << line;
        const auto word = line.substr(0, tab);
        ASSERT_TRUE(!word.empty() && word.size() <= 20) << line;
        for (char c : word) ASSERT_TRUE(c >= 'a' && c <= 'z') << line;
        const double z = std::stod(std::string(line.substr(tab + 1)));
        ASSERT_LE(z, last) << line;
        ASSERT_GE(z, 2.5) << line;
        last = z;
        ++rows;
    }
    // Guards against a list that is well formed but cut short, which the checks on single lines
    // would let through.
    EXPECT_GT(rows, 10'000u);
}

}  // namespace
}  // namespace vellumora::lexicon
