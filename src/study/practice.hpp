#pragma once
// The practice attempt store: pronunciation, dictation and instant-shadowing attempts on single
// subtitle lines. Every insert stamps the row's local day from the same clock reading as its
// created_at and runs in one "BEGIN IMMEDIATE" transaction; the pronunciation and dictation
// inserts draw the lucky bonus inside it, so a failed bonus leaves no attempt either. Rows are
// only ever added, apart from the two late-written pronunciation columns.
//
// Every operation checks one connection out of the pool for its duration. Failures are SQLite's
// errors with SQLite's text; callers add their own context. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::study {

struct PronunciationAttempt {
    std::int64_t id = 0;
    std::int64_t subtitle_id = 0;
    std::int64_t video_id = 0;
    std::int64_t created_at = 0;
    std::string language;
    std::string reference_text;
    std::optional<std::string> audio_path;
    std::optional<float> accuracy_score;
    std::optional<float> fluency_score;
    std::optional<float> completeness_score;
    std::optional<float> pron_score;
    std::string raw_json;
    std::optional<std::string> fidelity_json;
    std::optional<float> composite_score;
};

struct DictationAttempt {
    std::int64_t id = 0;
    std::int64_t subtitle_id = 0;
    std::int64_t video_id = 0;
    std::int64_t created_at = 0;
    std::string reference_text;
    std::string typed_text;
    float accuracy_score = 0;
    std::string word_diff_json;
};

// The scores of a pronunciation attempt; all absent for a mock attempt.
struct PronunciationScores {
    std::optional<float> accuracy;
    std::optional<float> fluency;
    std::optional<float> completeness;
    std::optional<float> pron;
};

struct InstantShadowInsert {
    std::int64_t id = 0;
    // No earlier attempt on the same line in the current local day.
    bool first_of_day = false;
};

// The answer of recording an instant-shadowing attempt: the experience the attempt earns, which
// the progression credits once per line and local day.
struct XpGrant {
    std::int64_t id = 0;
    bool xp_granted = false;
    std::int64_t xp_delta = 0;
};
// {"id","xpGranted","xpDelta"}.
void to_json(nlohmann::ordered_json& j, const XpGrant& g);
// Experience of the first instant-shadowing attempt on a line in a local day.
inline constexpr std::int64_t kInstantShadowXp = 2;

// The records as the page receives them: every key, in field order, null for an absent value
// and for a score that is not finite.
void to_json(nlohmann::ordered_json& j, const PronunciationAttempt& a);
void to_json(nlohmann::ordered_json& j, const DictationAttempt& a);

// Inserts the attempt and draws the lucky bonus (source "pron", base 15); the new id.
[[nodiscard]] Result<std::int64_t> insert_pronunciation_attempt(
    const db::DbPool& pool, std::int64_t subtitle_id, std::int64_t video_id,
    std::string_view language, std::string_view reference_text,
    const std::optional<std::string>& audio_path, const PronunciationScores& scores,
    std::string_view raw_json);
// Inserts the attempt and draws the lucky bonus (source "dict", base 10); the new id.
[[nodiscard]] Result<std::int64_t> insert_dictation_attempt(
    const db::DbPool& pool, std::int64_t subtitle_id, std::int64_t video_id,
    std::string_view reference_text, std::string_view typed_text, float accuracy_score,
    std::string_view word_diff_json);
// Inserts the attempt; first_of_day is decided inside the same transaction on the time range of
// the current local day. A day whose bounds cannot be computed fails with "malformed local day
// {day}".
[[nodiscard]] Result<InstantShadowInsert> insert_instant_shadow_attempt(
    const db::DbPool& pool, std::int64_t subtitle_id, std::int64_t video_id, float accuracy_score,
    std::string_view transcript);

// An unknown id changes nothing and succeeds.
[[nodiscard]] Result<void> set_attempt_composite(const db::DbPool& pool, std::int64_t id,
                                                 float composite);
[[nodiscard]] Result<void> set_attempt_fidelity(const db::DbPool& pool, std::int64_t id,
                                                std::string_view fidelity_json);

// Newest first, at most `limit` rows (a negative limit means all).
[[nodiscard]] Result<std::vector<PronunciationAttempt>> pronunciation_attempts_for_subtitle(
    const db::DbPool& pool, std::int64_t subtitle_id, std::int64_t limit);
[[nodiscard]] Result<std::vector<DictationAttempt>> dictation_attempts_for_subtitle(
    const db::DbPool& pool, std::int64_t subtitle_id, std::int64_t limit);
// One row per scored subtitle of the item: its latest scored attempt (pron_score or
// composite_score set). No order.
[[nodiscard]] Result<std::vector<PronunciationAttempt>> pronunciation_latest_per_subtitle(
    const db::DbPool& pool, std::int64_t video_id);
// All attempts, newest (or oldest) first by created_at then id, at most `limit`.
[[nodiscard]] Result<std::vector<PronunciationAttempt>> pronunciation_attempts_recent(
    const db::DbPool& pool, std::int64_t limit);
[[nodiscard]] Result<std::vector<PronunciationAttempt>> pronunciation_attempts_oldest(
    const db::DbPool& pool, std::int64_t limit);
[[nodiscard]] Result<std::vector<DictationAttempt>> dictation_attempts_recent(
    const db::DbPool& pool, std::int64_t limit);
[[nodiscard]] Result<std::vector<DictationAttempt>> dictation_attempts_oldest(
    const db::DbPool& pool, std::int64_t limit);

}  // namespace vellumora::study
