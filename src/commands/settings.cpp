/*
 * Reads and writes app settings and answers questions about study languages. Most handlers pass
 * straight through to the library that owns the data; changing a video's study language is the
 * exception, as it checks the code, writes it and then resets the languages of that video's cards.
 */
#include "commands/settings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "language/content_lang.hpp"
#include "media/videos.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::commands {
namespace {

// The empty optional is a successful answer, distinct from a failed read.
Result<std::optional<std::string>> setting_get(AppState& state, std::string key) {
    return db::app_setting_get(state.db, key);
}

Result<void> setting_set(AppState& state, std::string key, std::string value) {
    return db::app_setting_set(state.db, key, value);
}

OrderedJson content_langs() { return language::content_languages_json(); }

std::string resolve_study_lang(AppState& state, std::int64_t video_id) {
    return language::study_lang_for_media(state.db, video_id);
}

Result<std::vector<std::string>> learner_languages(AppState& state) {
    return vocabulary::learner_language_set(state.db);
}

Result<void> video_set_study_lang(AppState& state, std::int64_t video_id,
                                  std::optional<std::string> lang) {
    // Stays empty when no language was sent, and that empty value is written as such. Only a
    // language that was sent has to be a known code.
    std::optional<std::string_view> code;
    if (lang) {
        code = language::content_lang_code(std::optional<std::string_view>(*lang));
        // Refused before a connection is taken, so an unknown code changes nothing.
        if (!code) return fail("unknown language code: Some(" + debug_quoted(*lang) + ")");
    }
    auto conn = TRY(db::db_conn(state.db));
    TRY(media::write_study_lang(*conn, video_id, code));
    // Runs after the language is written and on the same connection; if that write fails, the
    // cards are not reset.
    return vocabulary::reset_video_card_langs(*conn, video_id);
}

}  // namespace

void register_settings_commands(CommandRegistry& r) {
    r.add_async("setting_get", {"state", "key"}, setting_get);
    r.add_async("setting_set", {"state", "key", "value"}, setting_set);
    r.add_async("content_langs", {}, content_langs);
    r.add_async("resolve_study_lang", {"state", "videoId"}, resolve_study_lang);
    r.add_async("learner_languages", {"state"}, learner_languages);
    r.add_async("video_set_study_lang", {"state", "videoId", "lang"}, video_set_study_lang);
}

}  // namespace vellumora::commands
