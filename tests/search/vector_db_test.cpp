// The vector tables on real store files: reading a store that is not there, appends with their
// checks, exact nearest neighbours under predicates (and the cache behind them), full-text search,
// deletes and the whole-table swap, including a writer killed in the middle of one.

#include "search/vector_db.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::search::vector_db {
namespace {

namespace fs = std::filesystem;

// The order of the columns is the order of the values in each Record. The vector is not among
// them: its width is given apart, as dim. The last field names the column that gets the full-text
// index.
TableSchema chunk_schema(std::int32_t dim = 3) {
    return TableSchema{{{"id", ColumnType::Text},
                        {"video_id", ColumnType::Int64},
                        {"start", ColumnType::Float64},
                        {"text", ColumnType::Text}},
                       dim,
                       "test-model",
                       "text"};
}

// The values follow the columns of chunk_schema: id, video_id, start, text. The start is the same
// for all rows, as no test depends on it.
Record rec(std::string id, std::int64_t video, std::string text, std::vector<float> v) {
    return Record{{std::move(id), video, 0.5, std::move(text)}, std::move(v)};
}

// It takes the first value of each row as text, so a select passed to it must ask for "id" first
// or for all columns; with another type in that place std::get throws.
std::vector<std::string> ids(const ResultSet& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs.rows) out.push_back(std::get<std::string>(r.values[0]));
    return out;
}

// Every store a test opens through open() shares the one VectorStores, and with it the locks and
// the cached vectors, as several handles within one program do.
class VectorDb : public ::testing::Test {
  protected:
    StoreFolder folder() const { return {(dir.path() / "store").string(), stores}; }
    // A function that returns a value cannot use ASSERT, so a failed open is only recorded here
    // before the result is read.
    Store open(Access a = Access::Write) {
        auto s = Store::open(folder(), a);
        EXPECT_TRUE(s) << s.error().text();
        return std::move(*s);
    }
    // The handle is returned after the append, which has moved its version on. That version counts
    // these rows as known, which the swap test needs for its check against later writers.
    Table make_table(Store& s, const std::vector<Record>& rows) {
        auto t = s.create_table("chunks", chunk_schema());
        EXPECT_TRUE(t) << t.error().text();
        auto a = s.append(*t, rows);
        EXPECT_TRUE(a) << a.error().text();
        return *t;
    }
    testing::TempDir dir;
    std::shared_ptr<VectorStores> stores = std::make_shared<VectorStores>();
};

TEST_F(VectorDb, ReadingAMissingStoreCreatesNothing) {
    // Opening for reading succeeds although the folder is not there, and the store looks empty.
    auto s = Store::open(folder(), Access::Read);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->table_names()->empty());
    // The star opens the result, and what is empty is the optional inside: a missing table is an
    // answer, not an error.
    EXPECT_FALSE(*s->open_table("chunks"));
    // A store opened for reading refuses to create, so the folder stays absent as well.
    EXPECT_FALSE(s->create_table("chunks", chunk_schema()));
    EXPECT_FALSE(fs::exists(folder().path));
}

TEST_F(VectorDb, EachProgramsStoresHaveTheirOwnLocksAndCache) {
    // One program's writers of one folder share a lock; another program's (or host's) do not.
    const StoreFolder mine = folder();
    // The same path with its own VectorStores behaves like a second program on the same files.
    const StoreFolder theirs{mine.path, std::make_shared<VectorStores>()};
    // folder() builds a new StoreFolder each time, so the lock is found by path and VectorStores,
    // not by the identity of the object.
    EXPECT_EQ(store_write_lock(mine), store_write_lock(folder()));
    EXPECT_NE(store_write_lock(mine), store_write_lock(theirs));
    EXPECT_NE(store_write_lock(mine), store_write_lock({mine.path + "2", stores}));

    // A write through the other program's stores is seen by this one's cached vectors.
    Store s = open();
    Table t = make_table(s, {rec("a", 1, "x", {1, 0, 0})});
    const std::vector<float> q = {0, 0, 0};
    // This search brings the vectors into the cache. If the next one were answered from that copy,
    // it would give "a" again.
    EXPECT_EQ(ids(*s.nearest(t, q, 1)), std::vector<std::string>{"a"});
    {
        auto other = Store::open(theirs, Access::Write);
        ASSERT_TRUE(other) << other.error().text();
        auto t2 = **other->open_table("chunks");
        // "b" lies exactly at the query point, distance 0 against 1 for "a", so it must win as
        // soon as it is seen.
        ASSERT_TRUE(other->append(t2, std::vector<Record>{rec("b", 1, "x", {0, 0, 0})}));
    }
    t = **s.open_table("chunks");
    EXPECT_EQ(ids(*s.nearest(t, q, 1)), std::vector<std::string>{"b"});

    // A folder without a VectorStores is refused even for reading, by an error that says so and
    // not by a crash.
    auto none = Store::open({mine.path, nullptr}, Access::Read);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().text().find("was given no cache"), std::string::npos);
}

TEST_F(VectorDb, AppendsAreCheckedWholeAndKeepTheirOrder) {
    Store s = open();
    Table t = make_table(s, {rec("a", 1, "alpha", {1, 0, 0}), rec("b", 2, "beta", {0, 1, 0})});
    EXPECT_EQ(*s.table_names(), std::vector<std::string>{"chunks"});
    EXPECT_EQ(*s.count(t), 2);
    EXPECT_EQ(*s.count(t, "video_id = 2"), 1);

    // Each record breaks one rule: a vector narrower or wider than 3, a value of the wrong type,
    // or fewer values than columns.
    struct Bad {
        Record record;
        const char* why;
    } bad[] = {
        {rec("c", 3, "x", {1, 2}), "too narrow"},
        {rec("c", 3, "x", {1, 2, 3, 4}), "too wide"},
        {Record{{std::string("c"), std::string("3"), 0.5, std::string("x")}, {1, 2, 3}},
         "text for an integer"},
        {Record{{std::string("c"), std::int64_t{3}}, {1, 2, 3}}, "too few values"},
    };
    for (const auto& b : bad) {
        // The good row stands before the bad one. If rows were kept as they went in, "ok" would
        // stay behind and the count below would be 3.
        const std::vector<Record> rows = {rec("ok", 9, "fine", {0, 0, 1}), b.record};
        EXPECT_FALSE(s.append(t, rows)) << b.why;
    }
    EXPECT_EQ(*s.count(t), 2);  // nothing of a refused batch went in

    // "embedding" is no column of the schema but can be asked for by name. It comes back in the
    // row's embedding, not among its values, and is listed as a column of kind Vector.
    auto all = s.select(t, {"id", "embedding"});
    ASSERT_TRUE(all);
    EXPECT_EQ(ids(*all), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(all->rows[1].embedding);
    EXPECT_EQ(*all->rows[1].embedding, (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(all->columns.size(), 2u);
    EXPECT_EQ(all->columns[1].kind, ResultColumn::Kind::Vector);
    EXPECT_FALSE(s.select(t, {"nope"}));

    // The same rows twice are stored twice: ids are the caller's business.
    ASSERT_TRUE(s.append(t, std::vector<Record>{rec("a", 1, "alpha", {1, 0, 0})}));
    EXPECT_EQ(*s.count(t, "id = 'a'"), 2);
    // An empty column list asks for all columns; no predicate is given, and the limit of 1 cuts
    // the three rows.
    EXPECT_EQ(s.select(t, {}, std::nullopt, 1)->rows.size(), 1u);
}

TEST_F(VectorDb, NearestIsExactUnderThePredicateAndSeesEveryWrite) {
    Store s = open();
    std::vector<Record> rows;
    for (int i = 0; i < 50; ++i) {
        // The far rows lie on one axis at 10 to 59, so their order by distance is their order of
        // insertion, and any of them is farther than the three rows added next.
        rows.push_back(rec("far" + std::to_string(i), 1, "x", {10.0f + i, 0, 0}));
    }
    rows.push_back(rec("near", 2, "x", {1, 0, 0}));
    rows.push_back(rec("tie1", 3, "x", {0, 2, 0}));
    rows.push_back(rec("tie2", 3, "x", {0, 0, 2}));
    Table t = make_table(s, rows);

    const std::vector<float> q = {0, 0, 0};
    auto top = s.nearest(t, q, 3);
    ASSERT_TRUE(top) << top.error().text();
    // tie1 and tie2 are equally far from the origin. The row stored first comes first, which keeps
    // the result the same from run to run.
    EXPECT_EQ(ids(*top), (std::vector<std::string>{"near", "tie1", "tie2"}));
    EXPECT_TRUE(top->has_distance);
    EXPECT_FLOAT_EQ(top->rows[0].distance, 1.0f);
    // The distances are squared: (0, 2, 0) is 2 away from the origin and gives 4.
    EXPECT_FLOAT_EQ(top->rows[1].distance, 4.0f);

    // The predicate applies before the limit: 20 of the far rows come back, not 0.
    auto far = s.nearest(t, q, 20, "video_id = 1");
    ASSERT_TRUE(far);
    ASSERT_EQ(far->rows.size(), 20u);
    EXPECT_EQ(ids(*far).front(), "far0");
    EXPECT_EQ(ids(*far).back(), "far19");
    EXPECT_TRUE(s.nearest(t, q, 5, "video_id = 99")->rows.empty());
    // A limit of 0 is a valid question with an empty answer, while a query of the wrong width and
    // a text compared with an integer column are errors.
    EXPECT_TRUE(s.nearest(t, q, 0)->rows.empty());
    EXPECT_FALSE(s.nearest(t, std::vector<float>{0, 0}, 3));
    EXPECT_FALSE(s.nearest(t, q, 3, "video_id = 'one'"));

    // Appends and deletes made after the vectors were cached are seen, also by another handle.
    Store other = open();
    auto t2 = *other.open_table("chunks");
    ASSERT_TRUE(t2);
    ASSERT_TRUE(other.append(*t2, std::vector<Record>{rec("zero", 4, "x", {0, 0, 0})}));
    // The handle t is older than the append made through the other store, and the search through
    // it still finds the new row.
    EXPECT_EQ(ids(*s.nearest(t, q, 1)), std::vector<std::string>{"zero"});
    // The delete returns the number of rows it removed. With "zero" and "near" gone, tie1 is the
    // nearest left.
    EXPECT_EQ(*other.delete_rows(*t2, "id IN ('zero', 'near')"), 2);
    EXPECT_EQ(ids(*s.nearest(t, q, 1)), std::vector<std::string>{"tie1"});
    EXPECT_EQ(*other.delete_rows(*t2, "id = 'nothing'"), 0);
    // Without quotes the word is read as a column name, and there is no such column. Matching no
    // row, as in the line before, is a success with 0.
    EXPECT_FALSE(other.delete_rows(*t2, "id = nothing"));
}

TEST_F(VectorDb, FullTextRanksWordsWithoutFoldingAccents) {
    Store s = open();
    // Words of 41 letters are not indexed and those of 40 are, so rows d and e stand on the two
    // sides of the limit.
    const std::string long_word(41, 'q');
    Table t = make_table(
        s, {rec("a", 1, "the cat sat on the mat", {1, 0, 0}), rec("b", 1, "cat cat cat", {1, 0, 0}),
            rec("c", 2, "Café au lait", {1, 0, 0}), rec("d", 2, "a dog " + long_word, {1, 0, 0}),
            rec("e", 2, "exactly " + std::string(40, 'w'), {1, 0, 0})});

    auto cats = s.full_text(t, any_word_query("CAT"), 10);
    ASSERT_TRUE(cats) << cats.error().text();
    // Row b consists of the word alone, three times over, and ranks before the longer text that
    // has it once.
    EXPECT_EQ(ids(*cats), (std::vector<std::string>{"b", "a"}));
    // A lower score is the better match, so the rows come in ascending order of score.
    EXPECT_LT(cats->rows[0].score, cats->rows[1].score);
    EXPECT_EQ(ids(*s.full_text(t, any_word_query("cat"), 10, "id != 'b'")),
              std::vector<std::string>{"a"});
    EXPECT_EQ(ids(*s.full_text(t, any_word_query("café"), 10)), std::vector<std::string>{"c"});
    // "cafe" does not find "Café": case is folded, accents are kept.
    EXPECT_TRUE(s.full_text(t, any_word_query("cafe"), 10)->rows.empty());
    EXPECT_TRUE(s.full_text(t, any_word_query(long_word), 10)->rows.empty());
    EXPECT_EQ(ids(*s.full_text(t, any_word_query(std::string(40, 'w')), 10)),
              std::vector<std::string>{"e"});
    // The words are joined by OR, so "dog" is enough although no row has "zebra". Row d is found
    // by its short word even though its long one is not indexed.
    EXPECT_EQ(ids(*s.full_text(t, any_word_query("zebra dog"), 10)), std::vector<std::string>{"d"});
    // A deleted row leaves the index with it.
    Table t2 = t;
    ASSERT_TRUE(s.delete_rows(t2, "id = 'b'"));
    EXPECT_EQ(ids(*s.full_text(t2, any_word_query("cat"), 10)), std::vector<std::string>{"a"});
    // Raw FTS syntax errors are the caller's; a table without an index refuses.
    EXPECT_FALSE(s.full_text(t, "\"open", 10));
    // The same columns without a full-text column make a table that can be stored and read but not
    // searched by words.
    TableSchema plain = chunk_schema();
    plain.fts_column.reset();
    auto bare = s.create_table("bare", plain);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(s.full_text(*bare, any_word_query("cat"), 10));
}

TEST_F(VectorDb, WordQueriesQuoteEveryWord) {
    // Runs of spaces and those at the ends give no empty words.
    EXPECT_EQ(any_word_query("  a  b "), "\"a\" OR \"b\"");
    // A quote inside a word is doubled, so "hi" with its quotes becomes three quotes on each side.
    // Signs such as * and : stand inside the quotes and are searched as text, not read as
    // operators.
    EXPECT_EQ(any_word_query("say \"hi\" x*:y"), "\"say\" OR \"\"\"hi\"\"\" OR \"x*:y\"");
    // Only white space gives an empty query, not a pair of quotes.
    EXPECT_EQ(any_word_query(" \t "), "");
}

TEST_F(VectorDb, ReplaceSwapsTheWholeTableUnlessSomeoneWroteMeanwhile) {
    Store s = open();
    Table t = make_table(s, {rec("old1", 1, "old", {1, 0, 0}), rec("old2", 1, "old", {0, 1, 0})});
    // This is the state the swap will be based on. The append through the other handle moves the
    // table past it.
    const std::int64_t version = t.version;

    Store other = open();
    auto t2 = **other.open_table("chunks");
    ASSERT_TRUE(other.append(t2, std::vector<Record>{rec("late", 1, "late", {0, 0, 1})}));
    auto refused = s.replace_table("chunks", chunk_schema(), std::vector<Record>{}, version);
    ASSERT_FALSE(refused);
    // The two old rows and the late one are all still there: a refused swap changes nothing, so no
    // writer's rows are lost.
    EXPECT_EQ(*s.count(t2), 3);

    const std::vector<Record> fresh = {rec("new1", 5, "fresh words", {0, 0, 1})};
    // The append brought t2's version up to date, so this swap knows of the late row and may
    // replace it.
    auto swapped = s.replace_table("chunks", chunk_schema(), fresh, t2.version);
    ASSERT_TRUE(swapped) << swapped.error().text();
    auto now = **s.open_table("chunks");
    // Rows, cached vectors and word index are each asked in turn, since all three have to change
    // together.
    EXPECT_EQ(ids(*s.select(now, {})), std::vector<std::string>{"new1"});
    EXPECT_EQ(ids(*s.nearest(now, std::vector<float>{0, 0, 1}, 5)),
              std::vector<std::string>{"new1"});
    EXPECT_EQ(ids(*s.full_text(now, any_word_query("fresh"), 5)), std::vector<std::string>{"new1"});
    EXPECT_TRUE(s.full_text(now, any_word_query("old"), 5)->rows.empty());
    EXPECT_FALSE(s.append(t2, fresh));  // the old handle's rows are gone

    // A new width replaces the old one; a drop removes the table and a second drop is harmless.
    ASSERT_TRUE(
        s.replace_table("chunks", chunk_schema(2), std::vector<Record>{rec("w", 1, "w", {1, 1})}));
    // The swap above named no version, so it replaces whatever is there. The width comes from the
    // new schema and goes from 3 to 2.
    EXPECT_EQ((**s.open_table("chunks")).schema.dim, 2);
    ASSERT_TRUE(s.drop_table("chunks"));
    ASSERT_TRUE(s.drop_table("chunks"));
    EXPECT_FALSE(*s.open_table("chunks"));
}

TEST_F(VectorDb, AWriterKilledDuringASwapLeavesOneWholeTable) {
    {
        // The inner block closes the store before the first fork, so the child does not inherit an
        // open handle.
        Store s = open();
        std::vector<Record> old;
        // Old and new tables differ in both size and video_id: 200 rows of video 1 against 40000
        // of video 2. A mixture would show in one or the other.
        for (int i = 0; i < 200; ++i)
            old.push_back(rec("old" + std::to_string(i), 1, "old", {1, 0, 0}));
        make_table(s, old);
    }
    // The seed differs each time, so the kills fall at different moments of the swap from run to
    // run.
    std::mt19937 rng(std::random_device{}());
    for (int run = 0; run < 4; ++run) {
        // The pipe tells the parent when the child has built its rows and opened the store. The
        // delay before the kill is then spent on the swap and not on the preparation.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            std::vector<Record> fresh;
            for (int i = 0; i < 40000; ++i) {
                fresh.push_back(rec("new" + std::to_string(i), 2, "new words here", {0, 1, 0}));
            }
            auto s = Store::open(folder(), Access::Write);
            if (!s) ::_exit(2);
            (void)!::write(ready[1], "x", 1);
            // The child leaves by _exit whether or not the swap worked. A normal return would run
            // the rest of the test and the fixture's teardown on the folder it shares with the
            // parent.
            auto r = s->replace_table("chunks", chunk_schema(), fresh);
            ::_exit(r ? 0 : 3);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own writing end. If the child dies before it writes, the read
        // returns 0 and the test fails instead of waiting for ever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The delay is 0 to 149 ms, so a kill can fall before, during or after the actual
        // exchange.
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
        ::kill(pid, SIGKILL);
        // Waiting for the child makes sure that it has ended and let go of the store's files
        // before they are read.
        int status = 0;
        ::waitpid(pid, &status, 0);

        // The parent must see what is in the files now, not vectors it kept from before the child
        // wrote.
        stores->clear_cache();
        auto s = Store::open(folder(), Access::Read);
        ASSERT_TRUE(s);
        auto t = **s->open_table("chunks");
        const auto rows = *s->select(t, {"id", "video_id"});
        // Either the old table or the new one is accepted, but only whole; which of them depends
        // on the moment of the kill.
        ASSERT_TRUE(rows.rows.size() == 200u || rows.rows.size() == 40000u) << rows.rows.size();
        const std::int64_t video = std::get<std::int64_t>(rows.rows.front().values[1]);
        // Every row must belong to the same video as the first, so a table of the right size with
        // mixed contents fails as well.
        for (const auto& r : rows.rows) ASSERT_EQ(std::get<std::int64_t>(r.values[1]), video);
        EXPECT_EQ(*s->count(t), static_cast<std::int64_t>(rows.rows.size()));
        if (rows.rows.size() == 40000u) break;  // the swap completed; nothing more to kill
    }
}

}  // namespace
}  // namespace vellumora::search::vector_db
