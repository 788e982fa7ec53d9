#pragma once
// The records of the language metrics as the store reads them and the page receives them. Each
// write_json writes one flat object with every key once, camelCase, in the order below; an
// absent value and a real that is not finite are written as null.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_writer.hpp"
#include "language_metrics/metrics.hpp"

namespace vellumora::language_metrics {

// A speaker whose language is followed. Times are milliseconds since 1970.
struct TrackedSpeaker {
    std::int64_t id = 0;
    std::string speaker_id;
    std::optional<std::string> display_label;  // shown instead of the speaker's name
    bool is_self = false;                      // the learner's own voice
    std::optional<std::string> color_hint;     // stored, never written by the program
    bool is_active = true;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};

// A tracked speaker with the library speaker's name, picture file and media count.
struct TrackedSpeakerListItem {
    TrackedSpeaker tracked;
    std::string speaker_name;
    std::optional<std::string> speaker_image;
    std::int64_t media_count = 0;
};

// One speaker in one library item, taken into the analysis.
struct LanguageSource {
    std::int64_t id = 0;
    std::string speaker_id;
    std::int64_t video_id = 0;
    std::string speech_date;  // "YYYY-MM-DD", a local date
    std::optional<std::string> context;
    std::optional<std::int64_t> mood;
    std::optional<std::string> notes;
    std::optional<std::int64_t> snapshot_token_count;     // at the last success
    std::optional<std::int64_t> snapshot_subtitle_count;  // at the last success
    bool is_processed = false;
    bool is_dirty = true;
    std::optional<std::string> last_error;
    std::int64_t added_at = 0;
    std::optional<std::int64_t> processed_at;
};

// A source waiting for the batch.
struct DirtySource {
    std::int64_t id = 0;
    std::string speaker_id;
    std::int64_t video_id = 0;
    std::string speech_date;
};

// A tracked speaker who speaks in an item, shown before sources are added.
struct SpeakerPreview {
    std::string speaker_id;
    std::string display_label;  // the tracked label, else the speaker's name
    std::string auto_speech_date;
    double first_utterance_offset_secs = 0.0;
    std::int64_t estimated_token_count = 0;  // spaces + 1, summed over the speaker's cues
    std::int64_t subtitle_count = 0;
    bool is_already_added = false;
};

struct BatchRunResult {
    std::uint64_t processed_count = 0;
    std::uint64_t error_count = 0;
    std::uint64_t affected_periods = 0;
    std::uint64_t duration_ms = 0;
};

struct AddAllVideosResult {
    std::int64_t added = 0;
    std::string speaker_id;
};

// The measures of one source. `measures.is_reliable` is the stored flag.
struct DailyMetrics {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    std::string speaker_id;
    std::string speech_date;
    LexicalMetrics measures;
    std::int64_t computed_at = 0;
};

// The measures of one speaker over one week, month or year; `measures.tokens` and `.types` are
// the period's totals, its reliability flag is unused.
struct AggregatedMetrics {
    std::int64_t id = 0;
    std::string speaker_id;
    std::string period_type;
    std::string period_key;
    std::string period_start;
    std::string period_end;
    std::int64_t source_count = 0;
    LexicalMetrics measures;
    std::int64_t computed_at = 0;
};

// One point of a trend: the date of a source or the first day of a period, the measure (0 where
// it is absent) and the trailing moving average.
struct TrendPoint {
    std::string date;
    double value = 0.0;
    std::optional<double> moving_avg;
};

void write_json(JsonWriter& w, const TrackedSpeaker& r);
void write_json(JsonWriter& w, const TrackedSpeakerListItem& r);
void write_json(JsonWriter& w, const LanguageSource& r);
void write_json(JsonWriter& w, const SpeakerPreview& r);
void write_json(JsonWriter& w, const BatchRunResult& r);
void write_json(JsonWriter& w, const AddAllVideosResult& r);
void write_json(JsonWriter& w, const DailyMetrics& r);
void write_json(JsonWriter& w, const AggregatedMetrics& r);
void write_json(JsonWriter& w, const TrendPoint& r);

}  // namespace vellumora::language_metrics
