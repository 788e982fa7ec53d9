/*
 * Gives each test its own directories and database, and rows to work on. SetUp points the home and
 * XDG variables into a new directory before it runs the base SetUp, and TearDown goes the opposite
 * way. The helpers write and read through db() rather than the store functions, so a fault there
 * cannot hide in the test data. A derived fixture that overrides SetUp must call this one before
 * adding rows.
 */
#pragma once
// A database with the final schema for the subtitle area's stores, with helpers that add items,
// cues and speakers by plain SQL, under a temporary HOME so that picture files land there too.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/schema_db.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

class SubtitleStoreTest : public FinalSchemaDb {
  protected:
    SubtitleStoreTest() : FinalSchemaDb(3) {}

    void SetUp() override {
        home = std::make_unique<TempDir>();
        for (const auto& [name, sub] :
             {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"},
              std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_CONFIG_HOME", "config"}}) {
            // Held in `envs` because a local object would end with the loop body, before the test
            // runs.
            envs.push_back(std::make_unique<ScopedEnv>(name, (home->path() / sub).string()));
        }
        FinalSchemaDb::SetUp();
    }
    void TearDown() override {
        // The base is torn down while the directory and variables are still in place; the
        // directory goes last.
        FinalSchemaDb::TearDown();
        envs.clear();
        home.reset();
    }

    std::int64_t add_video(const std::string& path) {
        auto r = db().execute("INSERT INTO videos (path, title) VALUES (?1, ?2)", path, path);
        // EXPECT and not ASSERT, which GoogleTest allows only in functions returning void.
        EXPECT_TRUE(r) << r.error().text();
        return db().last_insert_rowid();
    }
    std::int64_t add_cue(std::int64_t video, double start, double end, const std::string& text,
                         std::optional<std::string> entity = std::nullopt) {
        // The entity is bound to two columns, so a new cue has equal entity_id and speaker, or
        // null in both.
        auto r = db().execute(
            "INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id, speaker) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
            video, start, end, text, entity);
        EXPECT_TRUE(r) << r.error().text();
        return db().last_insert_rowid();
    }
    void add_speaker(const std::string& id, const std::string& name, bool automatic = false) {
        auto r = db().execute(
            "INSERT INTO speakers (id, name, auto_generated, updated_at) VALUES (?1, ?2, ?3, 1)",
            id, name, automatic ? 1 : 0);
        ASSERT_TRUE(r) << r.error().text();
    }
    void add_entity(const std::string& id, const std::string& speaker, std::int64_t video,
                    const std::string& name) {
        auto r = db().execute(
            "INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES (?1, ?2, ?3, ?4)",
            id, speaker, video, name);
        ASSERT_TRUE(r) << r.error().text();
    }
    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        auto r = db().query_scalar<T>(sql, args...);
        EXPECT_TRUE(r) << r.error().text() << "\n" << sql;
        // A failed query and an absent value both come back empty, but only the failure is
        // reported.
        return r ? *r : std::nullopt;
    }
    std::string text_of(std::int64_t cue) {
        return scalar<std::string>("SELECT text FROM subtitles WHERE id = ?1", cue)
            .value_or("<gone>");
    }

    std::unique_ptr<TempDir> home;
    std::vector<std::unique_ptr<ScopedEnv>> envs;
};

}  // namespace vellumora::testing
