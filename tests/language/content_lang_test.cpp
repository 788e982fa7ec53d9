// The content-language table, feature flags, study-language resolution and the settings and
// content-language commands, the latter through the command frame on a real database file.

#include "language/content_lang.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "commands/settings.hpp"
#include "db/pool.hpp"
#include "schema/schema.hpp"
#include "support/temp_home.hpp"

namespace vellumora::language {
namespace {

// The positions matter because callers receive the table in this order. Chinese and Japanese are
// marked as written without spaces between words; Korean is not.
TEST(ContentLangTable, EightLanguagesEnglishFirstChineseLast) {
    auto table = content_lang_table();
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table.front().code, "en");
    EXPECT_EQ(table.back().code, "zh");
    EXPECT_EQ(table.back().native_name, "中文");
    EXPECT_TRUE(table.back().no_word_spaces);
    EXPECT_EQ(content_lang_by_code("ko")->locale, "ko-KR");
    EXPECT_FALSE(content_lang_by_code("ko")->no_word_spaces);
    EXPECT_TRUE(content_lang_by_code("ja")->no_word_spaces);
}

TEST(ContentLangTable, CodesAreMatchedExactly) {
    // Lookup does no folding of case, trimming, or cutting of a region suffix or prefix. The code
    // pt is well formed but not in the table, and is refused the same way with a null pointer.
    for (const char* unknown : {"EN", "en-US", "", " en", "eng", "pt", "e"}) {
        EXPECT_EQ(content_lang_by_code(unknown), nullptr) << unknown;
    }
    // The recognised code is the table's own text, not the caller's copy.
    std::string mine = "fr";
    auto code = content_lang_code(std::optional<std::string>(mine));
    ASSERT_TRUE(code);
    // Compares addresses, not characters: the result points into the table and so stays valid
    // after the caller's string is gone.
    EXPECT_EQ(code->data(), content_lang_by_code("fr")->code.data());
    EXPECT_FALSE(content_lang_code(std::optional<std::string>()));
    EXPECT_FALSE(content_lang_code(std::optional<std::string_view>("FR")));
}

TEST(ContentLangTable, AllowedFeatures) {
    // English has every feature checked here; the cases below show how much less the other
    // languages get.
    auto all_true = allowed_features("en");
    EXPECT_TRUE(all_true.mining && all_true.dictation && all_true.prosody && all_true.lexical &&
                all_true.cloud_transcribe && all_true.kokoro && all_true.ielts && all_true.phrasal);
    struct Case {
        const char* code;
        bool dictation, cloud;
    };
    // Dictation and cloud transcription vary separately: Korean has the first without the second,
    // Japanese has neither. Codes outside the table get no features instead of an error, and that
    // includes the full word english.
    for (const Case& c : {Case{"es", true, true}, Case{"it", true, true}, Case{"ko", true, false},
                          Case{"ja", false, false}, Case{"zh", false, false},
                          Case{"pt", false, false}, Case{"english", false, false}}) {
        auto f = allowed_features(c.code);
        EXPECT_EQ(f.dictation, c.dictation) << c.code;
        EXPECT_EQ(f.cloud_transcribe, c.cloud) << c.code;
        // One condition covers the six features that none of these languages has, so a single flag
        // switched on makes it fail.
        EXPECT_FALSE(f.mining || f.prosody || f.lexical || f.kokoro || f.ielts || f.phrasal)
            << c.code;
    }
}

TEST(ContentLangTable, DescriptionsKeepTheirKeyOrder) {
    auto list = content_languages_json();
    ASSERT_EQ(list.size(), 8u);
    // Comparing the dumped text and not the parsed value is what makes the order of the keys part
    // of the check.
    EXPECT_EQ(
        list[0].dump(),
        R"({"code":"en","labelEn":"English","labelNative":"English","azureLocale":"en-US","caps":)"
        R"({"mining":true,"dictation":true,"prosody":true,"lexical":true,"cloudTranscribe":true,)"
        R"("kokoro":true,"ielts":true,"phrasal":true}})");
    EXPECT_EQ(list[5]["code"], "ja");
    // Japanese stays in the list with every capability off, so being listed does not mean that a
    // feature is available.
    for (const auto& [key, value] : list[5]["caps"].items()) EXPECT_FALSE(value.get<bool>()) << key;
    EXPECT_EQ(list[7]["code"], "zh");
}

TEST(ContentLangDetection, NamesOnlyAllowedLanguages) {
    const ContentLang* en = content_lang_by_code("en");
    const ContentLang* de = content_lang_by_code("de");
    const ContentLang* ja = content_lang_by_code("ja");
    const std::string german =
        "Wir sind heute Morgen auf den Markt gegangen, um frisches Gemüse und Brot zu kaufen.";
    // The candidates are passed in by the caller, and the answer is one of these same table
    // entries, which is why pointers can be compared.
    const ContentLang* both[] = {en, de};
    auto guess = detect_content_lang(german, both);
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->lang, de);
    EXPECT_GT(guess->confidence, 0.9);
    const ContentLang* only_en[] = {en};
    // With English as the sole candidate, German text gives no answer; the detector does not
    // settle for the one language it was allowed.
    EXPECT_FALSE(detect_content_lang(german, only_en));
    const ContentLang* with_ja[] = {en, ja};
    auto japanese =
        detect_content_lang("今日は市場に行って、新鮮な野菜とパンを買いました。", with_ja);
    ASSERT_TRUE(japanese);
    EXPECT_EQ(japanese->lang, ja);
}

// A database with the final schema, an AppState that holds its pool, and the settings commands
// registered as the program registers them.
class SettingsCommands : public ::testing::Test {
  protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can rely on a ready
    // pool, schema and registry.
    void SetUp() override {
        db::PoolOptions opts;
        // Two are needed: the last test keeps one connection for its own queries while it runs
        // commands that use the pool.
        opts.max_connections = 2;
        opts.checkout_timeout = std::chrono::milliseconds(5000);
        auto created = db::DbPool::create(dir.path() / "settings.db", opts);
        ASSERT_TRUE(created) << created.error().text();
        pool = *created;
        {
            // The inner block gives the connection back before the commands are set up.
            auto conn = db::db_conn(pool);
            ASSERT_TRUE(conn) << conn.error().text();
            auto made = schema::create_final_schema(**conn);
            ASSERT_TRUE(made) << made.error().text();
        }
        auto state = std::make_shared<AppState>();
        state->db = pool;
        // The commands find the pool through this state, so they work on the same database that
        // the tests fill with sql().
        app.states().manage(state);
        commands::register_settings_commands(registry);
        ASSERT_TRUE(registry.problems().empty()) << registry.problems().front();
    }

    // Runs a command through the registry and returns what it sent back. The responder writes into
    // a local variable by reference, so the command has to answer before run() returns.
    Outcome call(const std::string& name, const std::string& json) {
        Outcome out;
        Invocation inv{name, Payload(Json::parse(json)), &app,
                       Responder([&](Outcome o) { out = std::move(o); })};
        const auto* cmd = registry.find(name);
        // A fatal ASSERT is not possible in a function with a return value, so the null case is
        // guarded by hand on the next line.
        EXPECT_NE(cmd, nullptr) << name;
        if (cmd) cmd->run(inv);
        return out;
    }

    // The connection is borrowed for this one statement and returned at the end of the function.
    void sql(const std::string& text) {
        auto conn = db::db_conn(pool);
        ASSERT_TRUE(conn);
        auto r = (*conn)->exec(text);
        ASSERT_TRUE(r) << r.error().text();
    }

    // For calls expected to succeed. The body is JSON text, so a string answer comes with its
    // quotes, and a command without a result gives null.
    std::string answer(const std::string& name, const std::string& json) {
        auto o = call(name, json);
        EXPECT_TRUE(o.ok) << name << " " << json << ": " << o.body;
        return o.body;
    }

    // Members are destroyed in reverse order, so the folder is declared first and outlives the
    // pool and the app that hold the database file open. The runtime likewise has to come before
    // the app, whose initializer uses it.
    testing::TempDir dir;
    db::DbPool pool;
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(1, 1);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), std::make_shared<RecordingEventSink>()};
    CommandRegistry registry;
};

TEST_F(SettingsCommands, SettingGetAndSet) {
    // A key never stored answers null, while one stored as empty text answers an empty string; the
    // two must stay distinct.
    EXPECT_EQ(answer("setting_get", R"({"key": "never"})"), "null");
    EXPECT_EQ(answer("setting_set", R"({"key": "never", "value": ""})"), "null");
    EXPECT_EQ(answer("setting_get", R"({"key": "never"})"), "\"\"");
    EXPECT_EQ(answer("setting_set", R"({"key": "never", "value": "x\"y"})"), "null");
    EXPECT_EQ(answer("setting_get", R"({"key": "never"})"), R"("x\"y")");

    // Dropping the table forces a real database error, which must reach the caller with its text.
    sql("DROP TABLE app_settings");
    auto failed = call("setting_get", R"({"key": "k"})");
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.body.find("no such table: app_settings"), std::string::npos) << failed.body;
}

TEST_F(SettingsCommands, ContentLangs) {
    auto list = Json::parse(answer("content_langs", "{}"));
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front()["code"], "en");
    EXPECT_EQ(list.back()["code"], "zh");
    EXPECT_EQ(list.back()["labelNative"], "中文");
}

TEST_F(SettingsCommands, ResolveStudyLang) {
    // Item 1 has an unsupported study language with a usable track language, item 2 has neither,
    // and item 3 has both.
    sql("INSERT INTO videos (id, path, study_lang, main_track_lang) VALUES (1, '/a', 'pt', 'fr'), "
        "(2, '/b', NULL, NULL), (3, '/c', 'ja', 'en')");
    // The order is study language, main track, target_language setting, then English. A code
    // outside the table is passed over: item 1 skips pt and takes fr, while item 3 stops at ja
    // without looking at its track.
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 1})"), "\"fr\"");
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 3})"), "\"ja\"");
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 2})"), "\"en\"");
    sql("INSERT INTO app_settings (key, value) VALUES ('target_language', 'de')");
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 2})"), "\"de\"");
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 99})"), "\"de\"");  // no such item
    // The same rule holds for the setting: xx is not in the table, so English is used.
    sql("UPDATE app_settings SET value = 'xx'");
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 2})"), "\"en\"");
}

TEST_F(SettingsCommands, EnsureCloudLanguage) {
    sql("INSERT INTO videos (id, path, study_lang) VALUES (1, '/en', 'en'), (2, '/ja', 'ja')");
    // Japanese is a known language without cloud support, so the explicit request is refused even
    // though the item itself is English.
    auto explicit_ja = ensure_cloud_language(pool, 1, "ja");
    ASSERT_FALSE(explicit_ja);
    EXPECT_EQ(explicit_ja.error().text(), "cloud-language-unsupported: ja");
    EXPECT_EQ(ensure_cloud_language(pool, 1, "xx").value_or("?"), "en");  // unknown: the item's
    // An explicit supported language wins over the item's Japanese. With no language given, the
    // item's own counts, and the next call is refused.
    EXPECT_EQ(ensure_cloud_language(pool, 2, "es").value_or("?"), "es");
    EXPECT_EQ(ensure_cloud_language(pool, 2, std::nullopt).error().text(),
              "cloud-language-unsupported: ja");
}

TEST_F(SettingsCommands, LearnerLanguages) {
    // English is present even with an empty database.
    EXPECT_EQ(answer("learner_languages", "{}"), R"(["en"])");
    sql("INSERT INTO app_settings (key, value) VALUES ('target_language', 'de')");
    // German is both the target language and an item's study language, yet appears once in the
    // answer.
    sql("INSERT INTO videos (id, path, study_lang) VALUES (1, '/a', 'de'), (2, '/b', 'ja')");
    EXPECT_EQ(answer("learner_languages", "{}"), R"(["en","de","ja"])");
}

TEST_F(SettingsCommands, VideoSetStudyLang) {
    sql("INSERT INTO videos (id, path, study_lang, main_track_lang) VALUES (1, '/a', 'es', 'it')");
    // The lang_source of video marks the card's language as taken from its item, and the cached
    // answer is there to be cleared.
    sql("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
        "surface_form, target_start, "
        "target_end, start_ms, end_ms, created_at, lang, lang_source, cached_answer) "
        "VALUES ('c', 1, 1, 's', 'w', 'w', 0, 1, 0, 1, 0, 'es', 'video', 'answer')");

    // Codes are not folded to lowercase here either, and the message shows the refused value
    // inside Some(...).
    auto upper = call("video_set_study_lang", R"({"videoId": 1, "lang": "EN"})");
    EXPECT_FALSE(upper.ok);
    EXPECT_EQ(upper.body, "unknown language code: Some(\"EN\")");
    // The JSON reader turns the escapes into a real quote, backslash and line break, and the
    // message escapes them again, so it stays on one line.
    auto escaped = call("video_set_study_lang", R"({"videoId": 1, "lang": "a\"b\\c\nd"})");
    EXPECT_EQ(escaped.body, R"(unknown language code: Some("a\"b\\c\nd"))");
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 1})"), "\"es\"");  // unchanged

    EXPECT_EQ(answer("video_set_study_lang", R"({"videoId": 1, "lang": "fr"})"), "null");
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 1})"), "\"fr\"");
    // Held until the end of the test, so each later command works with the pool's other
    // connection.
    auto conn = db::db_conn(pool);
    ASSERT_TRUE(conn);
    // The item's 'video' card follows it and loses its cached answer.
    EXPECT_EQ((*conn)
                  ->query_scalar<std::string>(
                      "SELECT lang || '/' || coalesce(cached_answer, 'null') FROM vocab_cards")
                  ->value_or("?"),
              "fr/null");

    // A null language clears the choice. The column must become NULL, which the count below
    // checks.
    EXPECT_EQ(answer("video_set_study_lang", R"({"videoId": 1, "lang": null})"), "null");
    EXPECT_EQ((*conn)
                  ->query_scalar<std::int64_t>(
                      "SELECT count(*) FROM videos WHERE id = 1 AND study_lang IS NULL")
                  ->value_or(0),
              1);
    EXPECT_EQ(answer("resolve_study_lang", R"({"videoId": 1})"),
              "\"it\"");  // through the main track
    // The card follows the resolved language, not the stored column: with the choice cleared, it
    // takes the main track's Italian.
    EXPECT_EQ((*conn)->query_scalar<std::string>("SELECT lang FROM vocab_cards")->value_or("?"),
              "it");

    // An id without a row changes nothing and succeeds.
    EXPECT_EQ(answer("video_set_study_lang", R"({"videoId": 42, "lang": "de"})"), "null");
}

}  // namespace
}  // namespace vellumora::language
