/*
 * Serialises the records by overload: the record's type picks the write_json, which opens an
 * object on the caller's JsonWriter, adds its members in a fixed order and closes it. Two helpers
 * add groups of members without opening an object, so different records can take the same group in
 * at their own level. Unsigned counters pass through one cast to a signed integer first. Nothing
 * is kept between calls; the position in the output lives in the writer.
 */
#include "language_metrics/records.hpp"

namespace vellumora::language_metrics {
namespace {

// Opens and closes nothing, so the caller must already be inside an object. Both speaker records
// go through it, which keeps their first eight keys identical.
void tracked_members(JsonWriter& w, const TrackedSpeaker& r) {
    w.member("id", r.id);
    w.member("speakerId", r.speaker_id);
    w.member("displayLabel", r.display_label);
    w.member("isSelf", r.is_self);
    w.member("colorHint", r.color_hint);
    w.member("isActive", r.is_active);
    w.member("createdAt", r.created_at);
    w.member("updatedAt", r.updated_at);
}

// Brings unsigned counters to the signed type the records' other integers have; values below 2^63
// come through unchanged.
std::int64_t count(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// The six measures both metric rows share, from "ttr" to "avgSentenceLength".
void measure_members(JsonWriter& w, const LexicalMetrics& m) {
    // The store reads ttr as a plain real, while the five after it may be absent.
    w.member("ttr", m.ttr);
    w.member("mattr", m.mattr);
    w.member("mtld", m.mtld);
    w.member("vocdD", m.vocd_d);
    w.member("avgWordLength", m.avg_word_length);
    w.member("avgSentenceLength", m.avg_sentence_length);
}

}  // namespace

void write_json(JsonWriter& w, const TrackedSpeaker& r) {
    w.begin_object();
    tracked_members(w, r);
    w.end_object();
}

void write_json(JsonWriter& w, const TrackedSpeakerListItem& r) {
    w.begin_object();
    // Flattens the nested `tracked` record: its members land beside speakerName and the rest, not
    // under a key of their own.
    tracked_members(w, r.tracked);
    w.member("speakerName", r.speaker_name);
    w.member("speakerImage", r.speaker_image);
    w.member("mediaCount", r.media_count);
    w.end_object();
}

void write_json(JsonWriter& w, const LanguageSource& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("speakerId", r.speaker_id);
    w.member("videoId", r.video_id);
    w.member("speechDate", r.speech_date);
    w.member("context", r.context);
    w.member("mood", r.mood);
    w.member("notes", r.notes);
    w.member("snapshotTokenCount", r.snapshot_token_count);
    w.member("snapshotSubtitleCount", r.snapshot_subtitle_count);
    w.member("isProcessed", r.is_processed);
    w.member("isDirty", r.is_dirty);
    w.member("lastError", r.last_error);
    w.member("addedAt", r.added_at);
    w.member("processedAt", r.processed_at);
    w.end_object();
}

void write_json(JsonWriter& w, const SpeakerPreview& r) {
    w.begin_object();
    w.member("speakerId", r.speaker_id);
    w.member("displayLabel", r.display_label);
    w.member("autoSpeechDate", r.auto_speech_date);
    w.member("firstUtteranceOffsetSecs", r.first_utterance_offset_secs);
    w.member("estimatedTokenCount", r.estimated_token_count);
    w.member("subtitleCount", r.subtitle_count);
    w.member("isAlreadyAdded", r.is_already_added);
    w.end_object();
}

void write_json(JsonWriter& w, const BatchRunResult& r) {
    w.begin_object();
    w.member("processedCount", count(r.processed_count));
    w.member("errorCount", count(r.error_count));
    w.member("affectedPeriods", count(r.affected_periods));
    w.member("durationMs", count(r.duration_ms));
    w.end_object();
}

void write_json(JsonWriter& w, const AddAllVideosResult& r) {
    w.begin_object();
    w.member("added", r.added);
    w.member("speakerId", r.speaker_id);
    w.end_object();
}

void write_json(JsonWriter& w, const DailyMetrics& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("sourceId", r.source_id);
    w.member("speakerId", r.speaker_id);
    w.member("speechDate", r.speech_date);
    // The same two fields of the measures go out as totalTokens and totalTypes for a period, so a
    // reader of both rows needs both spellings.
    w.member("tokens", count(r.measures.tokens));
    w.member("types", count(r.measures.types));
    measure_members(w, r.measures);
    // Written for a single source only; the row of a period carries no such flag.
    w.member("isReliable", r.measures.is_reliable);
    w.member("computedAt", r.computed_at);
    w.end_object();
}

void write_json(JsonWriter& w, const AggregatedMetrics& r) {
    w.begin_object();
    w.member("id", r.id);
    w.member("speakerId", r.speaker_id);
    w.member("periodType", r.period_type);
    w.member("periodKey", r.period_key);
    w.member("periodStart", r.period_start);
    w.member("periodEnd", r.period_end);
    w.member("sourceCount", r.source_count);
    w.member("totalTokens", count(r.measures.tokens));
    w.member("totalTypes", count(r.measures.types));
    measure_members(w, r.measures);
    w.member("computedAt", r.computed_at);
    w.end_object();
}

void write_json(JsonWriter& w, const TrendPoint& r) {
    w.begin_object();
    w.member("date", r.date);
    w.member("value", r.value);
    // Stays null where no average exists, whereas `value` is a plain number.
    w.member("movingAvg", r.moving_avg);
    w.end_object();
}

}  // namespace vellumora::language_metrics
