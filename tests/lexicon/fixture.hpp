/*
 * Offers two depths of setup: write_dictionary makes a SQLite file at any path, and LexiconTest
 * runs a host over a temporary home. The fixture's helpers reach commands and tables through that
 * host, so they need it running. Rows are linked by the ids that add_video and add_cue return,
 * which add_token then takes. Commands go through call, with ok and error stating which outcome
 * the test expects.
 */
#pragma once
// The lexicon area's tests: the headless host on a fresh HOME (a real database file), helpers
// for items, cues and tokens, and a small "dictionary.db" in the data folder written in the
// shape the program expects of the user's file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/app_state.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "host/setup.hpp"
#include "lexicon/dictionary.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

// (word, cefr, pos); a NULL level or pos as nullopt.
using DictRow = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>;

// Writes `path` with the `dictionary` table (and `word_zipf` when `zipf` is given).
inline void write_dictionary(const std::filesystem::path& path, const std::vector<DictRow>& rows,
                             const std::vector<std::pair<std::string, double>>& zipf = {},
                             bool with_table = true) {
    auto conn = db::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // ASSERT_TRUE leaves only this function, so the calling test carries on after a failed write.
    ASSERT_TRUE(conn) << conn.error().text();
    if (with_table) {
        // IF NOT EXISTS lets a second call on the same path add rows. SQLite treats NULLs as
        // distinct in UNIQUE, so a word may repeat with a NULL pos, but not with the same non-NULL
        // one.
        ASSERT_TRUE((*conn)->exec(
            "CREATE TABLE IF NOT EXISTS dictionary (word TEXT NOT NULL, cefr TEXT, pos TEXT, "
            "definition_url TEXT, audio_url TEXT, UNIQUE(word, pos))"));
    } else {
        // Gives a valid database that lacks the dictionary table. Pass no rows with it, because
        // the inserts below would fail.
        ASSERT_TRUE((*conn)->exec("CREATE TABLE other (x)"));
    }
    for (const auto& [w, c, p] : rows) {
        auto r = (*conn)->execute("INSERT INTO dictionary (word, cefr, pos) VALUES (?1, ?2, ?3)",
                                  w, c, p);
        ASSERT_TRUE(r) << r.error().text();
    }
    if (!zipf.empty()) {
        // Without IF NOT EXISTS, frequencies can be given only once per file, and each word only
        // once.
        ASSERT_TRUE((*conn)->exec("CREATE TABLE word_zipf (word TEXT PRIMARY KEY, zipf REAL)"));
        for (const auto& [w, z] : zipf) {
            ASSERT_TRUE((*conn)->execute("INSERT INTO word_zipf VALUES (?1, ?2)", w, z));
        }
    }
}

class LexiconTest : public TempHomeTest {
  protected:
    // The data folder must exist before a test writes its dictionary, since SQLite creates a
    // missing file but not a missing folder.
    void SetUp() override {
        TempHomeTest::SetUp();
        std::filesystem::create_directories(data_dir());
        start_host();
    }
    // The host is destroyed before the base class tears down the home it runs on.
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    // Also restarts the host in the middle of a test. The old one is reset first, because
    // assigning alone would build the new host while the old one was still alive.
    void start_host() {
        host.reset();
        host = std::make_unique<host::Host>(host::HostOptions{});
        ASSERT_TRUE(host->setup());
    }
    std::filesystem::path dict_path() const { return data_dir() / "dictionary.db"; }
    // The host's dictionary of the data folder, loaded at its first use.
    lexicon::Dictionary& dict() { return host->app().state<lexicon::Dictionary>(); }
    // Call this before the dictionary's first successful load, as later rows are not seen by a
    // lexicon already kept. Repeated calls add to the same file.
    void dictionary(const std::vector<DictRow>& rows,
                    const std::vector<std::pair<std::string, double>>& zipf = {}) {
        write_dictionary(dict_path(), rows, zipf);
    }

    Outcome call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return host->call(name, std::move(args));
    }
    nlohmann::json ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        // EXPECT is used because ASSERT cannot return from a function with a result. On failure
        // the caller gets a JSON null, and the body is not parsed.
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        if (!o.ok) return nullptr;
        return nlohmann::json::parse(o.body);
    }
    // If the command succeeds, the test is marked failed and the returned text is the answer, not
    // an error.
    std::string error(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body;
        return o.body;
    }

    const db::DbPool& pool() { return host->app().states().state<AppState>().db; }
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn);
        auto r = (*conn)->execute(sql, args...);
        ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
    }
    // Gives -1 both for a failed query and for no row, but only the failed query marks the test as
    // failed.
    std::int64_t number(std::string_view sql) {
        auto conn = db::db_conn(pool());
        auto r = (*conn)->query_scalar<std::int64_t>(sql);
        EXPECT_TRUE(r) << r.error().text();
        return r && *r ? **r : -1;
    }
    std::optional<std::string> text(std::string_view sql) {
        auto conn = db::db_conn(pool());
        // The outer optional is empty when there is no row and the inner one when the value is
        // NULL; both come back as nullopt.
        auto r = (*conn)->query_scalar<std::optional<std::string>>(sql);
        EXPECT_TRUE(r) << r.error().text();
        return r && *r ? **r : std::nullopt;
    }
    std::int64_t add_video(const std::string& lang = "en", const std::string& title = "Lesson") {
        auto conn = db::db_conn(pool());
        // The counter gives each video its own path, /media/1.mp4 and then /media/2.mp4, and goes
        // on counting across a host restart.
        auto r = (*conn)->execute("INSERT INTO videos (path, title, study_lang) VALUES (?1, ?2, ?3)",
                                  "/media/" + std::to_string(++videos) + ".mp4", title, lang);
        EXPECT_TRUE(r) << r.error().text();
        // SQLite keeps the last row id per connection, so it must be read from the one that did
        // the insert.
        return (*conn)->last_insert_rowid();
    }
    // Cues added with the default times all overlap; pass start and end where their order matters.
    std::int64_t add_cue(std::int64_t video, const std::string& cue_text, double start = 1.0,
                         double end = 2.0) {
        auto conn = db::db_conn(pool());
        auto r = (*conn)->execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, ?2, ?3, ?4)",
            video, start, end, cue_text);
        EXPECT_TRUE(r) << r.error().text();
        return (*conn)->last_insert_rowid();
    }
    // A token row as an analyser stores it.
    void add_token(std::int64_t video, std::optional<std::int64_t> cue, const std::string& lemma,
                   const std::string& surface, std::optional<std::string> pos = std::nullopt,
                   std::int64_t start = 0, bool phrase = false, std::string source = "local") {
        // The kind follows the phrase flag, so is_phrase and kind always agree. An empty cue or
        // pos is stored as NULL.
        exec("INSERT INTO lemma_tokens (video_id, subtitle_id, lemma, pos, surface, start_ms, "
             "is_phrase, kind, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
             video, cue, lemma, pos, surface, start, phrase,
             std::string(phrase ? "phrasal_verb" : "word"), source);
    }

    std::unique_ptr<host::Host> host;
    int videos = 0;
};

}  // namespace vellumora::testing
