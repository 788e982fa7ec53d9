#pragma once
// Card content generation through the headless host: a real database file, the OpenAI provider
// pointed at a scripted fake (every request recorded with its body), and helpers that put
// items and cards into the store.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "db/pool.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "llm/fixture.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::testing {

// The expected text of a prompt, written out by hand and kept beside the tests in
// tests/card_content/prompts/. The folder is looked for above this source file's recorded path,
// the working folder and the test program, since the first may be relative to the build.
inline std::string prompt_fixture(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path rel = fs::path("tests") / "card_content" / "prompts" / name;
    std::vector<fs::path> starts{fs::path(__FILE__).parent_path() / "prompts" / name};
    std::error_code ec;
    for (fs::path dir :
         {fs::current_path(ec), fs::read_symlink("/proc/self/exe", ec).parent_path()}) {
        for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
            starts.push_back(dir / rel);
        }
    }
    for (const auto& path : starts) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    ADD_FAILURE() << "prompt fixture not found: " << name;
    return {};
}

class CardContentTest : public LlmHostTest {
  protected:
    void SetUp() override {
        LlmHostTest::SetUp();
        select("openai", "gpt-4o-mini", fake.base_url());
        store_key("provider_key_openai", "sk-test");
    }

    const db::DbPool& pool() { return host->app().state<AppState>().db; }

    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn) << conn.error().text();
        auto r = (*conn)->execute(sql, args...);
        ASSERT_TRUE(r) << r.error().text();
    }
    std::optional<std::string> text(std::string_view sql, const std::string& id) {
        auto conn = db::db_conn(pool());
        auto r = (*conn)->query_scalar<std::optional<std::string>>(sql, id);
        EXPECT_TRUE(r) << r.error().text();
        return r && *r ? **r : std::nullopt;
    }

    std::int64_t add_video(const std::optional<std::string>& study_lang = std::string("en")) {
        auto conn = db::db_conn(pool());
        EXPECT_TRUE(conn);
        auto r = (*conn)->execute(
            "INSERT INTO videos (path, title, study_lang) VALUES (?1, 'Lesson', ?2)",
            "/media/" + std::to_string(++videos) + ".mp4", study_lang);
        EXPECT_TRUE(r) << r.error().text();
        return (*conn)->last_insert_rowid();
    }
    vocabulary::VocabCard make_card(const std::string& id, std::int64_t video,
                                    const std::string& word, const std::string& sentence,
                                    const std::optional<std::string>& lang = std::string("en")) {
        vocabulary::VocabCard c;
        c.card_id = id;
        c.media_id = video;
        c.subtitle_id = ++subtitles;  // a cue of its own, so equal words never clash
        c.sentence = sentence;
        c.target_word = word;
        c.surface_form = word;
        c.start_ms = 1500;
        c.end_ms = 2250;
        c.created_at = ++created;
        c.lang = lang;
        c.lang_source = "user";
        return c;
    }
    void insert(const vocabulary::VocabCard& c) {
        auto r =
            vocabulary::insert_vocab_card(pool(), c, host->app().state<vocabulary::AnalysisWake>());
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_TRUE(*r);
    }

    // The fake answers every chat with these contents in turn (the last repeats).
    void replies(const std::vector<std::string>& contents) {
        std::vector<Reply> r;
        for (const auto& c : contents) r.push_back(FakeLlmProvider::chat_answer(c));
        fake.on_chat(std::move(r));
    }
    std::vector<nlohmann::json> bodies() {
        std::vector<nlohmann::json> out;
        for (const auto& r : fake.chat_requests()) out.push_back(r.body);
        return out;
    }

    FakeLlmProvider fake;
    int videos = 0;
    std::int64_t subtitles = 0;
    std::int64_t created = 1000;
};

}  // namespace vellumora::testing
