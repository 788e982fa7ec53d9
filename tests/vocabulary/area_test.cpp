// What the vocabulary area registers for the lower areas, exercised through the host: a command
// that replaces an item's cues clears its main-track language, and the item's cards that take
// their language from it follow.

#include "vocabulary/area.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "host/setup.hpp"
#include "support/temp_home.hpp"

namespace vellumora::vocabulary {
namespace {

class VocabularyArea : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host = std::make_unique<host::Host>();
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        auto conn = db::db_conn(host->app().state<AppState>().db);
        ASSERT_TRUE(conn);
        auto r = (*conn)->execute(sql, args...);
        ASSERT_TRUE(r) << r.error().text();
    }
    std::string card_lang() {
        auto conn = db::db_conn(host->app().state<AppState>().db);
        EXPECT_TRUE(conn);
        auto r = (*conn)->query_scalar<std::string>(
            "SELECT coalesce(lang, 'null') || '/' || coalesce(lang_source, 'null') FROM "
            "vocab_cards WHERE card_id = 'c'");
        EXPECT_TRUE(r && *r);
        return r && *r ? **r : "";
    }

    std::unique_ptr<host::Host> host;
};

TEST_F(VocabularyArea, CardsFollowTheItemWhenOpeningWithSubtitlesClearsItsTrackLanguage) {
    struct Case {
        const char* study_lang;  // the learner's choice for the item, if any
        const char* after;       // the card's lang/lang_source once the track language is gone
    } cases[] = {{nullptr, "null/null"}, {"de", "de/video"}};
    const auto video = home() / "talk.mp4";
    const auto srt = home() / "talk.srt";
    testing::write_file(video, "not really a video");
    testing::write_file(srt, "1\n00:00:01,000 --> 00:00:02,000\nHallo\n\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        exec("DELETE FROM vocab_cards");
        exec("DELETE FROM videos");
        exec("INSERT INTO videos (id, path, study_lang, main_track_lang) VALUES (1, ?1, ?2, 'fr')",
             video.string(),
             c.study_lang ? std::optional<std::string>(c.study_lang) : std::nullopt);
        exec(
            "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
            "surface_form, target_start, target_end, start_ms, end_ms, created_at, lang, "
            "lang_source) VALUES ('c', 1, 7, 'Bonjour.', 'bonjour', 'Bonjour', 0, 7, 0, 1, 1, "
            "'fr', 'video')");
        auto out = host->call("open_video",
                              Json{{"videoPath", video.string()}, {"srtPath", srt.string()}});
        ASSERT_TRUE(out.ok) << out.body;
        EXPECT_EQ(card_lang(), c.after);
    }
}

}  // namespace
}  // namespace vellumora::vocabulary
