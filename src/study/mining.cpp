/*
 * Turns a selection of subtitle cues into ready cards that share one set of media files.
 * sentence_mine_create drives the work: it checks the kinds, stores a draft built by
 * mine_sentence_card and reads it back. From the draft it works out the context and target spans.
 * These go into a ClipJob, which the runner passes to cut_mining_clips, and the cards are inserted
 * only after the cut has succeeded. DraftGuard removes the draft row on return, while the files
 * keep the draft's id in their names.
 */
#include "study/mining.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"
#include "media/ffmpeg.hpp"
#include "media/records.hpp"
#include "media/videos.hpp"
#include "study/sentence_review.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::study {
namespace {

namespace fs = std::filesystem;

// A folder that already exists is not an error, so repeated calls are harmless.
Result<void> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("mkdir: " + ec.message());
    return {};
}

// The same text goes to ffmpeg and into the card rows, so a stored path names the file that was
// written.
std::string path_text(const fs::path& p) { return to_valid_utf8(p.string()); }

// Uses the overload that does not throw; a path that cannot be examined counts as absent.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Deletes the draft when mining ends on any road.
class DraftGuard {
  public:
    // The id is copied, but the pool is held by reference and must outlive the guard.
    DraftGuard(const db::DbPool& pool, std::string card_id)
        : pool(pool), card_id(std::move(card_id)) {}
    // A destructor cannot return a Result, so the outcome of the deletion is dropped.
    ~DraftGuard() { (void)delete_sentence_card(pool, card_id); }
    // A copy would delete the same draft a second time.
    DraftGuard(const DraftGuard&) = delete;
    DraftGuard& operator=(const DraftGuard&) = delete;

  private:
    const db::DbPool& pool;
    std::string card_id;
};

}  // namespace

// A repeated kind passes the check, and sentence_mine_create makes a card for each entry.
Result<void> validate_card_kinds(const std::vector<std::string>& kinds) {
    if (kinds.empty()) return fail("no card kinds selected");
    for (const auto& k : kinds) {
        if (k != "shadowing" && k != "dictation") return fail("unknown card kind: " + k);
    }
    return {};
}

Result<SentenceCardRow> mine_sentence_card(const db::DbPool& pool,
                                           const std::vector<std::int64_t>& ids,
                                           std::int64_t target_subtitle_id) {
    if (ids.empty()) return fail("no subtitles selected");
    std::vector<media::Subtitle> lines;
    lines.reserve(ids.size());
    for (std::int64_t id : ids) lines.push_back(TRY(subtitles::get_cue(pool, id)));
    // Sorting comes before the joined text and the span are built, since both rely on time order.
    // Lines that start together keep the order of the selection.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.start_time < b.start_time; });

    const auto target = std::find_if(lines.begin(), lines.end(),
                                     [&](const auto& l) { return l.id == target_subtitle_id; });
    // The item id is copied out here because erase_if below shifts the elements and leaves
    // `target` unusable. The item belongs to one of the lines, so at least one survives and
    // front() and back() stay valid.
    const std::int64_t item = target != lines.end() ? target->video_id : lines.front().video_id;
    std::erase_if(lines, [&](const auto& l) { return l.video_id != item; });

    std::string joined;
    std::vector<SubtitleSegment> segments;
    for (const auto& l : lines) {
        std::string text = trim_unicode(l.text);
        // A blank line adds neither text nor a segment, but it stays in `lines` and can still set
        // the start or end of the span. Texts " Hi ", "  " and "there" give "Hi there" with two
        // segments.
        if (text.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += text;
        // The text is moved only after it has been appended to `joined`.
        segments.push_back(SubtitleSegment{l.id, std::move(text), secs_to_ms(l.start_time),
                                           secs_to_ms(l.end_time)});
    }
    if (joined.empty()) return fail("selection is empty");
    // If the segments cannot be written, the draft simply carries none; this does not fail the
    // call.
    auto segments_json = write_subtitle_segments(segments);
    return new_sentence_card(
        item, lines.front().id, std::move(joined), secs_to_ms(lines.front().start_time),
        secs_to_ms(lines.back().end_time), "mined", std::nullopt, "pending",
        segments_json ? std::optional<std::string>(std::move(*segments_json)) : std::nullopt,
        "shadowing");
}

// The context clip comes first, and its failure ends the job before a frame or target clip is
// tried. The frame time is the start plus half the length: a context from 4000 to 10000 gives
// 7000.
Result<void> cut_mining_clips(const ClipJob& job) {
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found \u2014 install with: brew install ffmpeg");
    TRY(media::ffmpeg_audio_clip_mp3(*ffmpeg, job.media_path, job.context_start, job.context_end,
                                     job.context_clip));
    (void)media::ffmpeg_frame_jpeg(*ffmpeg, job.media_path,
                                   job.context_start + (job.context_end - job.context_start) / 2,
                                   job.still_frame);
    // When the spans are equal, target_clip names the context file, which has just been cut.
    if (!job.target_equals_context) {
        TRY(media::ffmpeg_audio_clip_mp3(*ffmpeg, job.media_path, job.target_start, job.target_end,
                                         job.target_clip));
    }
    return {};
}

Result<SentenceMineResult> sentence_mine_create(const db::DbPool& pool, const fs::path& data_dir,
                                                const BlockingRunner& run,
                                                const std::vector<std::int64_t>& subtitle_ids,
                                                std::int64_t target_subtitle_id,
                                                const std::vector<std::string>& kinds) {
    const fs::path folder = data_dir / kMinesFolder;
    TRY(make_folder(folder));
    TRY(validate_card_kinds(kinds));
    const SentenceCardRow draft_row =
        TRY(mine_sentence_card(pool, subtitle_ids, target_subtitle_id));
    // The guard is created only after this insert succeeds, so a failed insert leads to no
    // deletion.
    TRY(insert_sentence_card(pool, draft_row));
    // From here on every road out deletes the draft.
    DraftGuard guard(pool, draft_row.card_id);
    const SentenceCardRow draft = TRY(sentence_card_get(pool, draft_row.card_id));
    if (!draft.video_id) return fail("card is not tied to any media");
    const auto media_path = media::video_playable_path(pool, *draft.video_id);
    if (!media_path || !exists(*media_path)) return fail("source media unavailable");
    TRY(make_folder(folder));

    const auto segments =
        parse_subtitle_segments(draft.segments_json).value_or(std::vector<SubtitleSegment>{});
    const std::int64_t cs = std::max<std::int64_t>(0, draft.start_ms);
    // The context lasts at least kMinSpanMs and at most kMaxContextMs. A draft from 1000 to 1050
    // becomes 1000 to 1200, and one from 5000 to 50000 becomes 5000 to 35000.
    const std::int64_t ce = std::min(std::max(draft.end_ms, cs + kMinSpanMs), cs + kMaxContextMs);
    // Without a matching segment, the target is the whole context with the draft's full text.
    std::int64_t ts = cs, te = ce;
    std::string target_text = draft.text;
    const auto target = std::find_if(segments.begin(), segments.end(),
                                     [&](const auto& s) { return s.id == target_subtitle_id; });
    if (target != segments.end()) {
        ts = std::max<std::int64_t>(0, target->start_ms);
        // The target gets the minimum length but not the context's cap: 61000 to 61120 becomes
        // 61000 to 61200.
        te = std::max(target->end_ms, target->start_ms + kMinSpanMs);
        target_text = target->text;
    }

    ClipJob job;
    job.media_path = *media_path;
    job.context_clip = path_text(folder / (draft.card_id + ".mp3"));
    job.still_frame = path_text(folder / (draft.card_id + ".jpg"));
    // A single line of ordinary length usually gives equal spans and one audio file. A single line
    // from 0 to 40000 does not, because the context stops at 30000 while the target runs to 40000.
    job.target_equals_context = ts == cs && te == ce;
    job.target_clip =
        job.target_equals_context
            ? job.context_clip
            : path_text(folder / fmt::format("{}_{}.mp3", draft.card_id, target_subtitle_id));
    job.context_start = cs;
    job.context_end = ce;
    job.target_start = ts;
    job.target_end = te;

    // The job writes `cut` through a reference and it is read straight afterwards, so `run` must
    // not return success before the job has finished. A runner failure gets the "clip task"
    // prefix; a failure of the cut itself is passed on unchanged.
    Result<void> cut;
    auto ran = run([&] { cut = cut_mining_clips(job); });
    if (!ran) return fail("clip task: " + ran.error().text());
    TRY(std::move(cut));

    // A failed frame is not reported by the cut, so the file's presence decides whether the cards
    // get an image.
    const std::optional<std::string> image =
        exists(job.still_frame) ? std::optional<std::string>(job.still_frame) : std::nullopt;
    SentenceMineResult result;
    result.context_audio_path = job.context_clip;
    result.context_text = draft.text;
    for (const auto& kind : kinds) {
        auto card = new_sentence_card(draft.video_id, target_subtitle_id, target_text, ts, te,
                                      "mined", std::nullopt, "ready", std::nullopt, kind);
        card.clip_audio_path = job.target_clip;
        card.clip_image_path = image;
        card.context_audio_path = job.context_clip;
        card.context_text = draft.text;
        TRY(insert_sentence_card(pool, card));
        // The card is read back so that the result shows the row as stored.
        result.cards.push_back(sentence_card_from_row(TRY(sentence_card_get(pool, card.card_id))));
    }
    return result;
}

}  // namespace vellumora::study
