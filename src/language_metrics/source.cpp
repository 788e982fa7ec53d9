/*
 * Carries a source from its first dating to its place in the period figures: it is dated from the
 * item's entry time and the speaker's first cue, stored as waiting, measured by a batch and then
 * counted into periods. The flags is_dirty and is_processed in the stored row are what the calls
 * share: adding sets the first, measuring clears it and sets the second. Each proposed or stored
 * date is worked out by speech_date_of. Adding and removing commit their change before periods are
 * recomputed, and do that only for a source already processed. The batch gathers the dates it
 * touched and aggregates them once at the end.
 */
#include "language_metrics/source.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language_metrics/aggregator.hpp"
#include "language_metrics/metrics.hpp"
#include "language_metrics/store.hpp"
#include "study/local_day.hpp"

namespace vellumora::language_metrics {
namespace {

// The moment counted from when an item has no `created_at`.
constexpr std::string_view kEpochCreatedAt = "1970-01-01 00:00:00";
// Offsets past this many milliseconds (about 30,000 years) are held there.
constexpr double kMaxOffsetMs = 1e15;

// "YYYY-MM-DD HH:MM:SS" as seconds since 1970 (UTC); none when it does not read.
std::optional<std::int64_t> utc_seconds(std::string_view text) {
    // Zeroed because strptime fills in the fields its format names, and timegm reads the structure
    // afterwards.
    std::tm tm{};
    // strptime needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    const char* end = strptime(copy.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // The whole text must be used up: "2024-03-05 10:00:00Z" stops at the "Z" and is refused.
    if (end == nullptr || *end != '\0') return std::nullopt;
    // timegm takes the fields as UTC; mktime would shift them by the local zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

std::string created_at_or_epoch(db::Connection& c, std::int64_t video_id) {
    // A failed read and a missing value both fall back to the epoch text. That text parses, so
    // such an item is dated from 1970 and not from `now`.
    auto created = video_created_at(c, video_id);
    return created ? std::move(*created) : std::string(kEpochCreatedAt);
}

double offset_or_zero(db::Connection& c, std::int64_t video_id, std::string_view speaker_id) {
    auto offset = first_utterance_offset(c, video_id, speaker_id);
    // Two layers are opened: the result of the query, then the offset, which is absent when the
    // speaker has no cue. Either one missing counts as 0.
    return offset && *offset ? **offset : 0.0;
}

std::string derive_speech_date(db::Connection& c, std::string_view speaker_id,
                               std::int64_t video_id, std::int64_t now) {
    return speech_date_of(created_at_or_epoch(c, video_id), offset_or_zero(c, video_id, speaker_id),
                          now);
}

std::string joined(const std::vector<CueLine>& lines) {
    std::size_t size = 0;
    // One byte per line is set aside for the separator, one more than needed: "hello" and "world"
    // reserve 12 and use 11.
    for (const auto& l : lines) size += l.text.size() + 1;
    std::string out;
    out.reserve(size);
    for (const auto& l : lines) {
        // The separator depends on what is already written, so empty texts at the start add no
        // leading space.
        if (!out.empty()) out += ' ';
        out += l.text;
    }
    return out;
}

// A clock set before 1970 gives 0 instead of a negative time.
std::int64_t non_negative_now() { return std::max<std::int64_t>(0, now_ms()); }

// The outcome of measuring one source.
struct Measured {
    std::optional<std::string> error;  // set when the source failed
    std::string new_date;
};

Measured measure_source(const db::DbPool& pool, const DirtySource& source) {
    auto conn_or = db::db_conn(pool);
    // No connection means nothing can be written either: the source stays on the waiting list,
    // though the batch counts an error.
    if (!conn_or) return {conn_or.error().text(), {}};
    auto& c = **conn_or;
    const std::int64_t now = non_negative_now();
    Measured out;
    // Derived afresh, so a changed entry time or first cue moves the source to another date here.
    out.new_date = derive_speech_date(c, source.speaker_id, source.video_id, now);
    auto lines = speaker_video_lines(c, source.video_id, source.speaker_id);
    // A failed query and an empty result both end the source, each with its own text. Marking it
    // failed clears is_dirty, so later batches pass over it until something sets the flag again.
    if (!lines || lines->empty()) {
        out.error = lines ? fmt::format("no subtitles found for speaker {} in video {}",
                                        source.speaker_id, source.video_id)
                          : lines.error().text();
        (void)mark_source_failed(c, source.id, *out.error);
        return out;
    }
    // Measured before the transaction is opened, so the long computation does not run inside it.
    const LexicalMetrics m = compute_metrics(joined(*lines));
    const auto cue_count = static_cast<std::int64_t>(lines->size());
    // Called on the spot so that TRY leaves only the lambda; the error then arrives in `written`
    // and can be stored with the source.
    const auto written = [&]() -> Result<void> {
        auto tx = TRY(db::Transaction::begin(c));
        TRY(upsert_daily_metrics(c, source.id, source.speaker_id, out.new_date, m, now));
        TRY(mark_source_processed(c, source.id, out.new_date, now, m.tokens, cue_count));
        return tx.commit();
    }();
    if (!written) {
        // `tx` went out of scope with the lambda, so this mark is written outside the failed
        // transaction.
        out.error = written.error().text();
        (void)mark_source_failed(c, source.id, *out.error);
    }
    return out;
}

// Puts the sources measured by a stopped batch back on the waiting list.
void wait_again(const db::DbPool& pool, const std::vector<std::int64_t>& ids) {
    // Best effort: without a connection or a transaction it gives up silently, since the caller is
    // already returning the stop.
    if (ids.empty()) return;
    auto conn = db::db_conn(pool);
    if (!conn) return;
    auto tx = db::Transaction::begin(**conn);
    if (!tx) return;
    // Commits only when every id was marked, so the list goes back whole or not at all.
    if (mark_sources_dirty(**conn, ids)) (void)tx->commit();
}

}  // namespace

std::string speech_date_of(std::string_view created_at, double offset_secs, std::int64_t now) {
    const auto seconds = utc_seconds(created_at);
    // Milliseconds from here on. "2024-03-05 23:59:50" with an offset of 15.5 gives 1709683190000
    // + 15500, five seconds past midnight UTC, so in a UTC zone the date is 2024-03-06.
    const std::int64_t base = seconds ? *seconds * 1000 : now;
    // Cuts toward zero: 1.9996 seconds become 1999 ms.
    double offset_ms = std::isfinite(offset_secs) ? std::trunc(offset_secs * 1000.0) : 0.0;
    // Keeps the cast below within the range of a 64-bit integer; converting a larger double would
    // be undefined.
    offset_ms = std::clamp(offset_ms, -kMaxOffsetMs, kMaxOffsetMs);
    return study::local_day_string(base + static_cast<std::int64_t>(offset_ms));
}

Result<std::vector<SpeakerPreview>> preview_video_speakers(const db::DbPool& pool,
                                                           std::int64_t video_id,
                                                           std::int64_t now) {
    auto conn = TRY(db::db_conn(pool));
    auto& c = *conn;
    const auto tracked = TRY(list_tracked_speakers(c));
    std::vector<SpeakerPreview> out;
    if (tracked.empty()) return out;
    // Read once, since it belongs to the item and is the same for every speaker.
    const std::string created_at = created_at_or_epoch(c, video_id);
    for (const auto& t : tracked) {
        if (!t.tracked.is_active) continue;
        const auto& speaker = t.tracked.speaker_id;
        const auto offset = first_utterance_offset(c, video_id, speaker);
        // A speaker without a cue is left out, and so is one whose offset cannot be read; the
        // others are still listed.
        if (!offset || !*offset) continue;
        SpeakerPreview p;
        p.speaker_id = speaker;
        p.display_label = t.tracked.display_label.value_or(t.speaker_name);
        p.auto_speech_date = speech_date_of(created_at, **offset, now);
        p.first_utterance_offset_secs = **offset;
        // From here a failed count shows as 0 and does not end the preview.
        p.estimated_token_count = estimate_tokens(c, video_id, speaker).value_or(0);
        p.subtitle_count = speaker_video_subtitle_count(c, video_id, speaker).value_or(0);
        p.is_already_added = count_sources(c, speaker, video_id).value_or(0) > 0;
        out.push_back(std::move(p));
    }
    return out;
}

Result<LanguageSource> add_speaker_to_analysis(const db::DbPool& pool, std::string_view speaker_id,
                                               std::int64_t video_id,
                                               const std::optional<std::string>& context,
                                               std::optional<std::int64_t> mood,
                                               const std::optional<std::string>& notes,
                                               std::int64_t now) {
    std::optional<LanguageSource> before;
    LanguageSource stored;
    {
        auto conn = TRY(db::db_conn(pool));
        auto& c = *conn;
        const std::string date = derive_speech_date(c, speaker_id, video_id, now);
        auto tx = TRY(db::Transaction::begin(c));
        // Must come before the upsert, which overwrites the old date.
        before = TRY(find_source(c, speaker_id, video_id));
        TRY(upsert_source(c, speaker_id, video_id, date, context, mood, notes, now));
        // Read back because the row may mix new values with context, mood or notes kept from
        // before.
        stored = TRY(get_source(c, speaker_id, video_id));
        TRY(tx.commit());
    }
    // The periods of the old date counted this source; they no longer do.
    if (before && before->is_processed && before->speech_date != stored.speech_date) {
        // Runs after the commit, so an error here is returned although the source is already
        // stored. The new date needs no call: the upsert left the source waiting, and the batch
        // recomputes that date's periods.
        TRY(aggregate_periods(pool, {{std::string(speaker_id), before->speech_date}}));
    }
    return stored;
}

Result<std::int64_t> add_all_videos_for_speaker(const db::DbPool& pool, std::string_view speaker_id,
                                                std::int64_t now) {
    auto conn = TRY(db::db_conn(pool));
    auto& c = *conn;
    std::int64_t added = 0;
    for (const auto video_id : TRY(speaker_videos(c, speaker_id))) {
        // Spares the work of dating items that already are sources.
        if (TRY(count_sources(c, speaker_id, video_id)) > 0) continue;
        const std::string date = derive_speech_date(c, speaker_id, video_id, now);
        // Counts only rows really inserted; a row that appeared since the check above is ignored
        // and not counted.
        if (TRY(insert_source_if_absent(c, speaker_id, video_id, date, now))) ++added;
    }
    return added;
}

Result<void> remove_speaker_from_analysis(const db::DbPool& pool, std::string_view speaker_id,
                                          std::int64_t video_id) {
    std::optional<LanguageSource> removed;
    {
        auto conn = TRY(db::db_conn(pool));
        auto tx = TRY(db::Transaction::begin(*conn));
        // Read before the delete, because the date is needed afterwards to find the periods.
        removed = TRY(find_source(*conn, speaker_id, video_id));
        TRY(remove_source(*conn, speaker_id, video_id));
        TRY(tx.commit());
    }
    // A source never processed had no part in any period, so there is nothing to recompute.
    if (removed && removed->is_processed) {
        TRY(aggregate_periods(pool, {{std::string(speaker_id), removed->speech_date}}));
    }
    return {};
}

Result<BatchRunResult> process_dirty_sources(const db::DbPool& pool, const std::atomic<bool>* stop,
                                             std::size_t limit) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<DirtySource> dirty;
    {
        auto conn = TRY(db::db_conn(pool));
        // The list is fixed here; sources that start waiting during the run are left for a later
        // batch.
        dirty = TRY(list_dirty_sources(*conn, limit));
    }
    BatchRunResult result;
    SpeakerDates affected;
    std::vector<std::int64_t> measured;
    // Without a flag the run cannot be stopped.
    const auto stopped = [&] { return stop && stop->load(); };
    for (const auto& source : dirty) {
        if (stopped()) break;
        const Measured m = measure_source(pool, source);
        if (m.error) {
            ++result.error_count;
            continue;
        }
        // Both dates are noted: the periods of the stored date may lose this source and those of
        // the new date gain it.
        affected.emplace(source.speaker_id, source.speech_date);
        affected.emplace(source.speaker_id, m.new_date);
        measured.push_back(source.id);
        ++result.processed_count;
    }
    // A stop during measuring skips aggregation altogether; one that comes later is seen by
    // aggregate_periods through `stop`.
    auto periods = stopped() ? Result<std::uint64_t>(fail(std::string(kStopped)))
                             : aggregate_periods(pool, affected, stop);
    if (!periods) {
        // These sources were already marked processed, and the next batch lists only waiting ones,
        // so without this their periods would be left as they were.
        if (stopped()) wait_again(pool, measured);
        return fail(periods.error());
    }
    result.affected_periods = *periods;
    // Covers measuring and aggregation, on a clock that changes of the system time do not move.
    result.duration_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count());
    return result;
}

}  // namespace vellumora::language_metrics
