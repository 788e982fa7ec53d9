/*
 * Maps two-letter codes and CLD2 results onto one static table of languages, and derives from it
 * feature flags, JSON descriptions and the study language of a library item. Lookups return
 * pointers or views into that table, so identity comparison works and results outlive the strings
 * passed in. Language resolution runs as a chain: an explicit code, then the item's two database
 * columns, then the learner's setting, then "en". A code that is not in the table counts as absent
 * at each step, and the chain moves on.
 */
#include "language/content_lang.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "db/settings.hpp"

namespace vellumora::language {
namespace {

// Positions matter: from_cld2 picks entries by index, so reordering or inserting in the middle
// would silently map detected languages to the wrong entry. A new language also needs its own case
// there, and is_cloud_language keeps a separate list.
constexpr std::array<ContentLang, 8> kTable{{
    {"en", "English", "English", "en-US", false},
    {"es", "Spanish", "Español", "es-ES", false},
    {"fr", "French", "Français", "fr-FR", false},
    {"de", "German", "Deutsch", "de-DE", false},
    {"it", "Italian", "Italiano", "it-IT", false},
    {"ja", "Japanese", "日本語", "ja-JP", true},
    {"ko", "Korean", "한국어", "ko-KR", false},
    {"zh", "Chinese", "中文", "zh-CN", true},
}};

// The detector's own identifier of each table language. CLD2 tells simplified and traditional
// Chinese apart; both are Chinese here.
const ContentLang* from_cld2(CLD2::Language l) {
    switch (l) {
        case CLD2::ENGLISH:
            return &kTable[0];
        case CLD2::SPANISH:
            return &kTable[1];
        case CLD2::FRENCH:
            return &kTable[2];
        case CLD2::GERMAN:
            return &kTable[3];
        case CLD2::ITALIAN:
            return &kTable[4];
        case CLD2::JAPANESE:
            return &kTable[5];
        case CLD2::KOREAN:
            return &kTable[6];
        case CLD2::CHINESE:
        case CLD2::CHINESE_T:
            return &kTable[7];
        default:
            return nullptr;
    }
}

}  // namespace

std::span<const ContentLang> content_lang_table() { return kTable; }

const ContentLang* content_lang_by_code(std::string_view code) {
    if (code.size() != 2) return nullptr;
    for (const auto& l : kTable) {
        if (l.code == code) return &l;
    }
    return nullptr;
}

std::optional<std::string_view> content_lang_code(std::optional<std::string_view> code) {
    if (!code) return std::nullopt;
    const ContentLang* l = content_lang_by_code(*code);
    if (!l) return std::nullopt;
    return l->code;
}

bool is_cloud_language(std::string_view code) {
    return code == "en" || code == "es" || code == "fr" || code == "de" || code == "it";
}

AllowedFeatures allowed_features(std::string_view code) {
    AllowedFeatures f;
    // Leaves every flag false. A two-letter code outside the table, such as "pt", ends up the same
    // way through the checks below: "ko" gets dictation alone, "es" dictation and cloud
    // transcription, "ja" nothing.
    if (code.size() != 2) return f;
    const bool en = code == "en";
    f.mining = f.prosody = f.lexical = f.kokoro = f.ielts = f.phrasal = en;
    const ContentLang* l = content_lang_by_code(code);
    f.dictation = l != nullptr && !l->no_word_spaces;
    f.cloud_transcribe = is_cloud_language(code);
    return f;
}

void to_json(nlohmann::ordered_json& j, const AllowedFeatures& f) {
    // Replaces whatever j held, so a null value passed in becomes an object. Keys keep the order
    // of insertion because the type is ordered_json.
    j = nlohmann::ordered_json::object();
    j["mining"] = f.mining;
    j["dictation"] = f.dictation;
    j["prosody"] = f.prosody;
    j["lexical"] = f.lexical;
    j["cloudTranscribe"] = f.cloud_transcribe;
    j["kokoro"] = f.kokoro;
    j["ielts"] = f.ielts;
    j["phrasal"] = f.phrasal;
}

nlohmann::ordered_json content_language_json(const ContentLang& lang) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["code"] = lang.code;
    j["labelEn"] = lang.english_name;
    j["labelNative"] = lang.native_name;
    j["azureLocale"] = lang.locale;
    nlohmann::ordered_json caps;
    to_json(caps, allowed_features(lang.code));
    j["caps"] = std::move(caps);
    return j;
}

nlohmann::ordered_json content_languages_json() {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& l : kTable) out.push_back(content_language_json(l));
    return out;
}

std::string target_language(const db::DbPool& pool) {
    auto value = db::app_setting_get(pool, "target_language");
    // Two layers are tested in order: the outer one is empty when the read failed, the inner one
    // when the setting has no value. Both fall through to "en", as does a stored code the table
    // lacks.
    if (value && *value) {
        if (const ContentLang* l = content_lang_by_code(**value)) return std::string(l->code);
    }
    return "en";
}

std::string study_lang_for_media(const db::DbPool& pool, std::int64_t video_id) {
    std::optional<std::string_view> found;
    {
        // The connection goes back before target_language checks out its own.
        auto conn = db::db_conn(pool);
        // A failure at any of these nested steps only leaves `found` empty, so it takes the same
        // route as a missing row.
        if (conn) {
            auto st = (*conn)->prepare_cached(
                "SELECT study_lang, main_track_lang FROM videos WHERE id = ?1");
            if (st && (*st)->bind_all(video_id)) {
                auto row = (*st)->step();
                if (row && *row) {
                    // The column string is a temporary that dies with this statement; `found`
                    // stays valid because content_lang_code returns the table's own text.
                    found = content_lang_code((*st)->get<std::optional<std::string>>(0));
                    // Tests for a recognised code, not for NULL: a study_lang of "pt" also gives
                    // way to the main track's language.
                    if (!found)
                        found = content_lang_code((*st)->get<std::optional<std::string>>(1));
                }
            }
        }
    }
    if (found) return std::string(*found);
    return target_language(pool);
}

Result<std::string> ensure_cloud_language(const db::DbPool& pool, std::int64_t video_id,
                                          const std::optional<std::string>& lang) {
    std::string code;
    // A recognised code skips the database entirely, so "ja" fails below even if the item's own
    // language is "en". An unrecognised one is treated as not given.
    if (auto given = content_lang_code(lang)) {
        code = std::string(*given);
    } else {
        code = study_lang_for_media(pool, video_id);
    }
    if (is_cloud_language(code)) return code;
    return fail("cloud-language-unsupported: " + code);
}

std::optional<LangGuess> detect_content_lang(std::string_view text,
                                             std::span<const ContentLang* const> allowed) {
    if (text.empty() || allowed.empty()) return std::nullopt;
    CLD2::Language language3[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE,
                                   CLD2::UNKNOWN_LANGUAGE};
    int percent3[3] = {0, 0, 0};
    // Up to three candidates come back, each with a percentage of the text at the same index;
    // unused slots stay unknown and are skipped in the loop.
    double scores3[3] = {0, 0, 0};
    // A sentence is short; the detector takes an int length.
    const auto length = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20));
    int text_bytes = 0;
    bool reliable = false;
    int valid_prefix = 0;
    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), length, true, &hints, 0, language3,
                                            percent3, scores3, nullptr, &text_bytes, &reliable,
                                            &valid_prefix);
    // The first candidate that is allowed wins, even when a disallowed one ranks before it. With
    // Portuguese at 70 and Spanish at 25 and Spanish allowed, the guess is Spanish with 0.25, or 0
    // if unreliable.
    for (int i = 0; i < 3; ++i) {
        const ContentLang* l = from_cld2(language3[i]);
        if (!l) continue;
        for (const ContentLang* a : allowed) {
            // Compares addresses, so `allowed` must point at the table's own entries; a copied
            // ContentLang would never match.
            if (a == l) {
                const double share = static_cast<double>(percent3[i]) / 100.0;
                return LangGuess{l, reliable ? share : 0.0};
            }
        }
    }
    return std::nullopt;
}

}  // namespace vellumora::language
