#pragma once
// Library speakers, items and cues in a temporary database with the final schema, for the
// language metrics' tests.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/schema_db.hpp"

namespace vellumora::language_metrics::testing {

class LanguageDb : public vellumora::testing::FinalSchemaDb {
  protected:
    LanguageDb() : FinalSchemaDb(4) {}

    void speaker(const std::string& id, const std::string& name = "") {
        exec("INSERT INTO speakers (id, name) VALUES (?1, ?2)", id, name.empty() ? id : name);
    }
    // A library item that entered the library at `created_at` (UTC, as SQLite writes it).
    std::int64_t video(const std::string& created_at = "2024-03-10 08:00:00") {
        exec("INSERT INTO videos (path, title, created_at) VALUES (?1, 'V', ?2)",
             fmt::format("/media/{}.mp4", ++videos), created_at);
        return db().last_insert_rowid();
    }
    // The speaker's cues in the item, one second apart from `start`, through the speaker's
    // entity of that item (made on first use).
    void cues(std::int64_t video_id, const std::string& speaker_id,
              const std::vector<std::string>& texts, double start = 0.0) {
        const std::string entity = fmt::format("e-{}-{}", video_id, speaker_id);
        exec(
            "INSERT OR IGNORE INTO media_entities (id, speaker_id, video_id, name) VALUES (?1, "
            "?2, ?3, ?2)",
            entity, speaker_id, video_id);
        for (const auto& t : texts) {
            exec(
                "INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id) VALUES "
                "(?1, ?2, ?3, ?4, ?5)",
                video_id, start, start + 0.5, t, entity);
            start += 1.0;
        }
    }
    template <class... A>
    void exec(std::string_view text, const A&... args) {
        auto r = db().execute(text, args...);
        ASSERT_TRUE(r) << r.error().text() << "\n" << text;
    }

    int videos = 0;
};

}  // namespace vellumora::language_metrics::testing
