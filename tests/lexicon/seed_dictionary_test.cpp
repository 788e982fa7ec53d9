// The seed "dictionary.db" the build makes from WordNet, its copy into a data folder that has no
// dictionary yet, and a fresh install with it: every CEFR-J row gets its level, an existing file
// is never touched, and the word area answers through vellumora-cli.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "lexicon/dict_setup.hpp"
#include "lexicon/fixture.hpp"
#include "lexicon/levels.hpp"
#include "lexicon/word_lists.hpp"
#include "support/cli.hpp"
#include "support/model_files.hpp"

namespace vellumora::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path built_seed() { return build_tree() / "resources" / "lexicon" / "dictionary.db"; }

std::unique_ptr<db::Connection> open_db(const fs::path& path) {
    auto c = db::Connection::open(path.string(), SQLITE_OPEN_READONLY);
    EXPECT_TRUE(c) << c.error().text();
    return c ? std::move(*c) : nullptr;
}

template <class... A>
std::string scalar(const fs::path& path, std::string_view sql, const A&... args) {
    auto r = open_db(path)->query_scalar<std::string>(sql, args...);
    EXPECT_TRUE(r) << r.error().text() << "\n" << sql;
    return r && *r ? **r : "<none>";
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SeedDictionary, HoldsWordNetsHeadwordsWithoutLevels) {
    const auto seed = built_seed();
    ASSERT_TRUE(fs::is_regular_file(seed)) << seed;
    EXPECT_EQ(scalar(seed,
                     "SELECT group_concat(pos, ',') FROM (SELECT DISTINCT pos FROM "
                     "dictionary ORDER BY pos)"),
              "adjective,adverb,noun,verb");
    // Lower case, single spaces, no level, no addresses, all from WordNet.
    EXPECT_EQ(scalar(seed,
                     "SELECT CAST(COUNT(*) AS TEXT) FROM dictionary WHERE word != lower(word) OR "
                     "instr(word, '_') > 0 OR instr(word, '  ') > 0 OR word != trim(word) OR "
                     "cefr IS NOT '' OR definition_url IS NOT NULL OR audio_url IS NOT NULL OR "
                     "source IS NOT 'wordnet'"),
              "0");
    EXPECT_GT(std::stoi(scalar(seed, "SELECT CAST(COUNT(*) AS TEXT) FROM dictionary")), 140'000);
    const std::pair<const char*, const char*> present[] = {
        {"sea lion", "noun"},       // a multi-word headword
        {"moribund", "adjective"},  // a satellite
        {"abandon", "noun"},        // CEFR-J has only the verb
        {"'s gravenhage", "noun"},
    };
    for (const auto& [word, pos] : present) {
        EXPECT_EQ(
            scalar(seed, "SELECT source FROM dictionary WHERE word = ?1 AND pos = ?2", word, pos),
            "wordnet")
            << word << "/" << pos;
    }
    // What CEFR-J grades is left to it, so that its import is not ignored.
    for (const auto& [word, pos] : {std::pair{"abandon", "verb"}, {"alarm clock", "noun"}}) {
        EXPECT_EQ(
            scalar(seed,
                   "SELECT CAST(COUNT(*) AS TEXT) FROM dictionary WHERE word = ?1 AND pos = ?2",
                   word, pos),
            "0")
            << word << "/" << pos;
    }
}

// On a fresh install the import inserts every spelling of every row it reads but the list's own
// repeat ("March" and "march", both nouns), and each of them keeps its level.
TEST(SeedDictionary, AFreshInstallGivesEveryCefrjRowItsLevel) {
    TempDir dir;
    auto copied = lexicon::install_seed_dictionary(dir.path(), built_seed());
    ASSERT_TRUE(copied && *copied) << (copied ? "not copied" : copied.error().text());
    ::testing::internal::CaptureStderr();
    lexicon::setup_dictionary(dir.path(), lexicon::builtin_dictionary_lists());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[dict_setup] CEFR-J import: 7965 new rows\n"
              "[dict_setup] slot-canonical migration applied\n"
              "[dict_setup] zipf frequency table imported\n");
    const auto path = dir.path() / "dictionary.db";
    EXPECT_EQ(scalar(path, "SELECT value FROM dict_meta WHERE key = 'cefrj_imported_v1'"), "7965");

    const auto list = *lexicon::builtin_dictionary_lists().cefrj;
    const auto lines = lexicon::list_data_lines(list);
    EXPECT_EQ(lines.size(), 7799u);
    auto conn = open_db(path);
    std::vector<std::string> ungraded;
    for (const auto line : lines) {
        const auto rows = lexicon::cefrj_rows(line);
        ASSERT_FALSE(rows.empty()) << line;
        for (const auto& row : rows) {
            auto n = conn->query_scalar<std::int64_t>(
                "SELECT COUNT(*) FROM dictionary WHERE word = ?1 AND pos = ?2 AND cefr != ''",
                row.word, row.pos);
            ASSERT_TRUE(n);
            if (n->value_or(0) == 0) ungraded.push_back(row.word + "/" + row.pos);
        }
    }
    EXPECT_EQ(ungraded, std::vector<std::string>{});

    struct Row {
        const char* word;
        const char* pos;
        const char* cefr;
    };
    const Row rows[] = {
        {"abandon", "verb", "b1"},        {"a.m.", "adverb", "a1"},  // "a.m./A.M./am/AM"
        {"am", "adverb", "a1"},           {"colour", "noun", "a1"},  // "color/colour"
        {"alarm clock", "noun", "a2"},    {"a", "determiner", "a1"},
        {"abandoned", "adjective", "b2"}, {"march", "noun", "a1"},  // the first of the repeat
        {"must", "modal verb", "a1"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(
            scalar(path,
                   "SELECT cefr || '|' || source FROM dictionary WHERE word = ?1 AND pos = ?2",
                   r.word, r.pos),
            std::string(r.cefr) + "|cefrj")
            << r.word;
    }
}

// Every spelling of every "/" headword of the carried list answers the row's level, on a fresh
// install and on a dictionary whose import took only the first spelling, beside seed rows
// without a level for the others (as seeds made then held: "colour", "theatre", "grey").
TEST(SeedDictionary, EveryVariantSpellingAnswersItsLevel) {
    const auto list = *lexicon::builtin_dictionary_lists().cefrj;
    struct Form {
        std::string word, pos, cefr;
    };
    std::vector<Form> forms;
    std::size_t later = 0;
    for (const auto line : lexicon::list_data_lines(list)) {
        if (line.substr(0, line.find('\t')).find('/') == std::string_view::npos) continue;
        for (const auto& row : lexicon::cefrj_rows(line)) {
            forms.push_back({row.word, row.pos, row.cefr});
            later += row.first_form ? 0 : 1;
        }
    }
    EXPECT_GT(forms.size(), 300u);
    EXPECT_EQ(later, 168u);  // "check-in" is the second spelling of two lines

    for (const bool earlier : {false, true}) {
        TempDir dir;
        ASSERT_TRUE(lexicon::install_seed_dictionary(dir.path(), built_seed()));
        const auto path = dir.path() / "dictionary.db";
        if (earlier) {
            auto conn = db::Connection::open(path.string(), SQLITE_OPEN_READWRITE);
            ASSERT_TRUE(conn);
            auto tx = db::Transaction::begin(**conn);
            ASSERT_TRUE(tx);
            for (const auto line : lexicon::list_data_lines(list)) {
                for (const auto& row : lexicon::cefrj_rows(line)) {
                    const bool wordnet_kind = row.pos == "noun" || row.pos == "verb" ||
                                              row.pos == "adjective" || row.pos == "adverb";
                    if (row.first_form) {
                        ASSERT_TRUE((*conn)->execute(
                            "INSERT OR IGNORE INTO dictionary (word, cefr, pos, source) VALUES "
                            "(?1, ?2, ?3, 'cefrj')",
                            row.word, row.cefr, row.pos));
                    } else if (wordnet_kind) {
                        ASSERT_TRUE((*conn)->execute(
                            "INSERT OR IGNORE INTO dictionary (word, cefr, pos, source) VALUES "
                            "(?1, '', ?2, 'wordnet')",
                            row.word, row.pos));
                    }
                }
            }
            ASSERT_TRUE(tx->commit());
            ASSERT_TRUE((*conn)->exec(
                "CREATE TABLE dict_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "INSERT INTO dict_meta VALUES ('cefrj_imported_v1', '7798'), ('slotcanon_v1', "
                "'done'), ('zipf_v1', 'done');"));
            // Before the step the old answers stand: "colour" has no level of its own.
            EXPECT_EQ(scalar(path,
                             "SELECT cefr FROM dictionary WHERE word = 'colour' AND pos = "
                             "'noun'"),
                      "");
        }
        ::testing::internal::CaptureStderr();
        lexicon::setup_dictionary(dir.path(), lexicon::builtin_dictionary_lists());
        const auto err = ::testing::internal::GetCapturedStderr();
        if (earlier) {
            EXPECT_TRUE(err.starts_with("[dict_setup] CEFR-J spellings: ")) << err;
        }
        std::vector<std::string> wrong;
        for (const auto& f : forms) {
            auto answer = lexicon::lookup_cefr_with_pos(path, {{f.word, f.pos}});
            ASSERT_TRUE(answer) << answer.error().text();
            const std::string got =
                answer->items.empty() ? "none" : answer->items.front().second.cefr;
            if (got != f.cefr) wrong.push_back(f.word + "/" + f.pos + ": " + got);
        }
        EXPECT_EQ(wrong, std::vector<std::string>{}) << (earlier ? "earlier import" : "fresh");
        for (const char* word :
             {"colour", "theatre", "centre", "jewellery", "café", "grey", "okay", "e-mail"}) {
            EXPECT_TRUE(std::any_of(forms.begin(), forms.end(), [&](const Form& f) {
                return f.word == word;
            })) << word;
        }
    }
}

// A dictionary set up by a program that imported only the first spelling of each line (and did
// not give its level to a row of the same word without one), upgraded by this one, answers
// every lookup of the list as a fresh install on the same rows does. Both start from the built
// seed with level-less rows of their own for a quarter of the list's words (a dictionary the
// learner brought); the old one also has the level-less seed rows its seed then held for the
// later spellings, and its slot-free forms and frequencies were made before the upgrade.
TEST(SeedDictionary, AnUpgradedDictionaryAnswersAsAFreshOne) {
    const auto list = *lexicon::builtin_dictionary_lists().cefrj;
    const auto lines = lexicon::list_data_lines(list);
    auto prepare = [&](const fs::path& data, bool old) {
        ASSERT_TRUE(lexicon::install_seed_dictionary(data, built_seed()));
        auto conn = db::Connection::open((data / "dictionary.db").string(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(conn);
        auto& c = **conn;
        auto tx = db::Transaction::begin(c);
        ASSERT_TRUE(tx);
        std::size_t n = 0;
        for (const auto line : lines) {
            const bool brought = n++ % 4 == 0;
            for (const auto& row : lexicon::cefrj_rows(line)) {
                if (brought) {
                    ASSERT_TRUE(
                        c.execute("INSERT OR IGNORE INTO dictionary (word, cefr, pos, "
                                  "source) VALUES (?1, NULL, ?2, 'oxford')",
                                  row.word, row.pos));
                }
                const bool wordnet_kind = row.pos == "noun" || row.pos == "verb" ||
                                          row.pos == "adjective" || row.pos == "adverb";
                if (old && !row.first_form && wordnet_kind) {
                    ASSERT_TRUE(
                        c.execute("INSERT OR IGNORE INTO dictionary (word, cefr, pos, "
                                  "source) VALUES (?1, '', ?2, 'wordnet')",
                                  row.word, row.pos));
                }
            }
        }
        if (old) {
            std::int64_t inserted = 0;
            for (const auto line : lines) {
                const auto rows = lexicon::cefrj_rows(line);
                ASSERT_TRUE(
                    c.execute("INSERT OR IGNORE INTO dictionary (word, cefr, pos, "
                              "definition_url, audio_url, source) VALUES (?1, ?2, ?3, "
                              "NULL, NULL, 'cefrj')",
                              rows.front().word, rows.front().cefr, rows.front().pos));
                inserted += c.changes();
            }
            ASSERT_TRUE(lexicon::migrate_slot_canonical(c));
            ASSERT_TRUE(lexicon::import_zipf_table(c, *lexicon::builtin_dictionary_lists().zipf));
            ASSERT_TRUE(c.exec(
                "CREATE TABLE dict_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "INSERT INTO dict_meta VALUES ('slotcanon_v1', 'done'), ('zipf_v1', 'done');"));
            ASSERT_TRUE(lexicon::dict_meta_set(c, "cefrj_imported_v1", std::to_string(inserted)));
        }
        ASSERT_TRUE(tx->commit());
    };
    TempDir fresh, upgraded;
    prepare(fresh.path(), false);
    prepare(upgraded.path(), true);
    // Before the upgrade the old answers stand: a brought row of a first spelling, left without
    // a level by the old import.
    EXPECT_EQ(scalar(upgraded.path() / "dictionary.db",
                     "SELECT COALESCE(cefr, '-') FROM dictionary WHERE word = 'a' AND pos = "
                     "'determiner'"),
              "-");
    for (const auto* data : {&fresh, &upgraded}) {
        ::testing::internal::CaptureStderr();
        lexicon::setup_dictionary(data->path(), lexicon::builtin_dictionary_lists());
        const auto err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("failed"), std::string::npos) << err;
    }

    // Every form of every line, asked with its part of speech and with none: one lookup for each
    // part of speech, as the lookup keeps one answer a word.
    std::map<std::optional<std::string>, std::set<std::string>> asked;
    for (const auto line : lines) {
        for (const auto& row : lexicon::cefrj_rows(line)) {
            asked[row.pos].insert(row.word);
            asked[std::nullopt].insert(row.word);
        }
    }
    auto answers = [&](const TempDir& data) {
        std::map<std::string, std::string> out;
        for (const auto& [pos, words] : asked) {
            std::vector<lexicon::WordPosPair> pairs;
            for (const auto& w : words) pairs.emplace_back(w, pos);
            auto got = lexicon::lookup_cefr_with_pos(data.path() / "dictionary.db", pairs);
            EXPECT_TRUE(got) << got.error().text();
            if (!got) return out;
            for (const auto& [word, answer] : got->items) {
                out[word + "/" + pos.value_or("-")] =
                    answer.cefr + " " + std::to_string(answer.score);
            }
        }
        return out;
    };
    const auto want = answers(fresh);
    const auto got = answers(upgraded);
    EXPECT_GT(want.size(), 10'000u);
    std::vector<std::string> differ;
    for (const auto& [key, answer] : want) {
        const auto it = got.find(key);
        const std::string other = it == got.end() ? "nothing" : it->second;
        if (other != answer) differ.push_back(key + ": " + other + ", fresh " + answer);
    }
    EXPECT_EQ(differ, std::vector<std::string>{});
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(scalar(upgraded.path() / "dictionary.db",
                     "SELECT cefr FROM dictionary WHERE word = 'a' AND pos = 'determiner'"),
              "a1");
}

// The seed is copied only into a free name, through a temporary file of its own that never
// stays behind; what has the name already (a user's file, a broken link) keeps it, and of two
// starts at once exactly one writes it.
TEST(SeedDictionary, IsCopiedOnlyWhereNoDictionaryIs) {
    TempDir dir;
    const auto seed = dir.path() / "seed.db";
    write_dictionary(seed, {{"walk", "", "verb"}});
    const std::string seed_bytes = read_file(seed);
    struct Case {
        const char* label;
        std::function<void(const fs::path& data)> before;
        bool copied;
    };
    const Case cases[] = {
        {"fresh", [](const fs::path&) {}, true},
        {"a user's file", [](const fs::path& data) { write_file(data / "dictionary.db", "mine"); },
         false},
        {"a broken link",
         [](const fs::path& data) { fs::create_symlink(data / "gone.db", data / "dictionary.db"); },
         false},
    };
    for (const auto& c : cases) {
        TempDir data;
        c.before(data.path());
        const auto listed = names_in(data.path());
        auto r = lexicon::install_seed_dictionary(data.path(), seed);
        ASSERT_TRUE(r) << c.label << ": " << r.error().text();
        EXPECT_EQ(*r, c.copied) << c.label;
        if (c.copied) {
            EXPECT_EQ(names_in(data.path()), std::vector<std::string>{"dictionary.db"}) << c.label;
            EXPECT_EQ(read_file(data.path() / "dictionary.db"), seed_bytes) << c.label;
        } else {
            EXPECT_EQ(names_in(data.path()), listed) << c.label;
        }
    }
    TempDir data;
    auto folder = lexicon::install_seed_dictionary(data.path(), dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(),
              "seed dictionary " + dir.path().string() + ": not a regular file");
    EXPECT_TRUE(fs::is_empty(data.path()));

    for (int round = 0; round < 10; ++round) {
        TempDir racing;
        std::atomic<int> copies{0};
        std::vector<std::thread> starts;
        for (int i = 0; i < 4; ++i) {
            starts.emplace_back([&] {
                auto r = lexicon::install_seed_dictionary(racing.path(), seed);
                if (r && *r) ++copies;
            });
        }
        for (auto& t : starts) t.join();
        EXPECT_EQ(copies.load(), 1) << "round " << round;
        EXPECT_EQ(names_in(racing.path()), std::vector<std::string>{"dictionary.db"});
        EXPECT_EQ(read_file(racing.path() / "dictionary.db"), seed_bytes);
    }
}

// What a learner has on a fresh install, through the program's own start (vellumora-cli, whose
// resources hold the built seed).
class FreshInstall : public TempHomeTest {
  protected:
    json call(const std::string& name, const json& args) {
        auto r = run_cli({"call", name, args.dump()});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return r.status == 0 ? json::parse(r.out) : json();
    }
};

TEST_F(FreshInstall, TheWordAreaAnswersFromTheSeed) {
    const auto looked_up =
        call("lookup_cefr_with_pos", {{"pairs", json::array({json::array({"abandon", "verb"})})}});
    EXPECT_EQ(looked_up["abandon"]["cefr"], "b1") << looked_up;
    EXPECT_EQ(scalar(data_dir() / "dictionary.db",
                     "SELECT value FROM dict_meta WHERE key = 'cefrj_imported_v1'"),
              "7965");

    const auto media = dir->path() / "Lesson.mp4";
    write_file(media, "not really a video");
    const auto srt = dir->path() / "Lesson.srt";
    write_file(srt,
               "1\n00:00:01,000 --> 00:00:03,000\nThey abandoned the old cars.\n\n"
               "2\n00:00:04,000 --> 00:00:06,000\nWe gave up on the journey.\n");
    const auto opened =
        call("open_video", {{"videoPath", media.string()}, {"srtPath", srt.string()}});
    ASSERT_EQ(opened[1].size(), 2u) << opened;
    const auto id = opened[0];

    const auto nlp = call("vocab_run_nlp", {{"videoId", id}, {"accessToken", nullptr}});
    EXPECT_EQ(nlp["source"], "local") << nlp;
    EXPECT_GT(nlp["token_count"].get<int>(), 0) << nlp;
    std::set<std::string> lemmas;
    for (const auto& w : call("get_vocabulary", {{"videoId", id}}))
        lemmas.insert(w.value("text", ""));
    for (const char* lemma : {"abandon", "car", "give up", "journey"}) {
        EXPECT_TRUE(lemmas.contains(lemma)) << lemma;
    }
    const auto coverage = call("vocab_coverage", {{"videoId", id}});
    EXPECT_TRUE(coverage["total_tokens"].is_number()) << coverage;
    EXPECT_TRUE(coverage["token_pct"].is_number()) << coverage;
}

// Two programs starting at once on a fresh data folder set up its one dictionary once: the
// second waits for the first's import instead of running it again (which found every row there
// and wrote 0 as the import's count), and both answer from it. Several rounds, each on a data
// folder without a dictionary; in every other one the import is slow to begin, which a second
// set-up reading the markers meanwhile would meet.
TEST_F(FreshInstall, TwoStartsAtOnceImportTheListOnce) {
    const std::string lookup = R"({"pairs": [["abandon", "verb"], ["colour", "noun"]]})";
    for (int round = 0; round < 6; ++round) {
        fs::remove(data_dir() / "dictionary.db");
        ScopedEnv slow("VELLUMORA_FAULTS", round % 2 == 0
                                               ? std::optional<std::string>("slow-cefrj-import")
                                               : std::nullopt);
        std::array<CliRun, 2> runs;
        std::atomic<int> ready{0};
        std::vector<std::thread> starts;
        for (auto& run : runs) {
            starts.emplace_back([&] {
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                run = run_cli({"call", "lookup_cefr_with_pos", lookup});
            });
        }
        for (auto& t : starts) t.join();
        int imports = 0;
        for (const auto& run : runs) {
            ASSERT_EQ(run.status, 0) << "round " << round << ": " << run.err;
            const auto answer = json::parse(run.out);
            EXPECT_EQ(answer["abandon"]["cefr"], "b1") << round << ": " << run.out;
            EXPECT_EQ(answer["colour"]["cefr"], "a1") << round << ": " << run.out;
            EXPECT_EQ(run.err.find("[dict_setup] migration failed"), std::string::npos)
                << round << ": " << run.err;
            if (run.err.find("[dict_setup] CEFR-J import: 7965 new rows") != std::string::npos) {
                ++imports;
            }
        }
        EXPECT_EQ(imports, 1) << "round " << round << ":\n" << runs[0].err << "\n" << runs[1].err;
        EXPECT_EQ(scalar(data_dir() / "dictionary.db",
                         "SELECT value FROM dict_meta WHERE key = 'cefrj_imported_v1'"),
                  "7965")
            << "round " << round;
    }
}

// A dictionary the learner brings is never replaced: a set-up one and a file that is no
// database at all keep their bytes and their file over a start, and the lookups read the
// learner's file.
TEST_F(FreshInstall, AnExistingDictionaryKeepsItsBytes) {
    fs::create_directories(data_dir());
    const auto path = data_dir() / "dictionary.db";
    for (const bool database : {true, false}) {
        fs::remove(path);
        if (database) {
            write_dictionary(path, {{"abandon", "c2", "verb"}}, {{"zeng", 2.5}});
            auto conn = db::Connection::open(path.string(), SQLITE_OPEN_READWRITE);
            ASSERT_TRUE(conn);
            ASSERT_TRUE((*conn)->exec(
                "ALTER TABLE dictionary ADD COLUMN source TEXT DEFAULT 'oxford';"
                "CREATE TABLE dict_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "INSERT INTO dict_meta VALUES ('cefrj_imported_v1', '0'), ('cefrj_variants_v2', "
                "'done'), ('slotcanon_v1', 'done'), ('zipf_v1', 'done');"));
        } else {
            write_file(path, std::string(4096, 'x'));
        }
        const std::string bytes = read_file(path);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        auto r = run_cli({"call", "lookup_cefr_with_pos", R"({"pairs": [["abandon", "verb"]]})"});
        if (database) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(json::parse(r.out)["abandon"]["cefr"], "c2");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("file is not a database"), std::string::npos) << r.err;
        }
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << database;
        EXPECT_EQ(read_file(path), bytes) << database;
    }
}

}  // namespace
}  // namespace vellumora::testing
