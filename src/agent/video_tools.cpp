/*
 * Answers the agent's questions about the stored videos with plain text meant for the model to
 * read: a list of titles, a phrase search in one video's cues, and a transcript. The two tools on
 * a single video take the same path: read the arguments, settle which video is meant, load its
 * cues, then format them. TRY hands a failure at any of these steps straight back to the caller,
 * while finding nothing is a successful reply in words. No state is kept between calls; the pool
 * and the open video come in as parameters.
 */
#include "agent/video_tools.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "agent/tool_args.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "media/videos.hpp"
#include "subtitles/speakers.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::agent {

// Strict on purpose: 3.0 and "3" are both refused, and the error quotes the value as JSON so the
// model can see what it sent and call again.
Result<std::optional<std::int64_t>> parse_video_id(const Json& value) {
    if (value.is_null()) return std::optional<std::int64_t>();
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // The JSON library stores unsigned and signed integers apart. An unsigned value above
            // the int64 maximum must not be cast, as it would turn into a negative id; it falls
            // through to the error below.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::optional<std::int64_t>(static_cast<std::int64_t>(u));
            }
        } else {
            return std::optional<std::int64_t>(value.get<std::int64_t>());
        }
    }
    return fail(fmt::format(
        "video_id must be an integer, not {}. Pass the number from list_videos unquoted and "
        "without a decimal point, or omit it to use the video that is open.",
        value.dump()));
}

Result<std::int64_t> resolve_video_id(std::optional<std::int64_t> parsed,
                                      const std::optional<OpenVideo>& open_video) {
    // An explicit id wins even while another video is open.
    if (parsed) return *parsed;
    if (open_video) return open_video->video_id;
    return fail(
        "No video is open, so there is nothing to read. Call list_videos to get the library's "
        "video ids, then pass one as video_id.");
}

Result<media::Video> load_video(const db::DbPool& pool, std::int64_t id) {
    auto video = TRY(media::get_video(pool, id));
    if (!video) return fail(fmt::format("No video with id {} is in the library.", id));
    return std::move(*video);
}

// The argument is checked before the database is touched, so a malformed id costs no query.
Result<media::Video> video_of_call(const db::DbPool& pool, const Json& video_id,
                                   const std::optional<OpenVideo>& open_video) {
    const auto parsed = TRY(parse_video_id(video_id));
    return load_video(pool, TRY(resolve_video_id(parsed, open_video)));
}

std::string format_clock(double seconds) {
    std::int64_t s = 0;
    if (!std::isnan(seconds) && seconds > 0) {
        // Rounding comes before the choice of format, so 3599.5 becomes 3600 and prints as
        // "1:00:00", not "60:00".
        const double r = std::round(seconds);  // halves away from zero
        // The literal is 2^63, the first double too large for int64. Casting it or anything above,
        // infinity included, would be undefined behaviour, so such values are held at the maximum.
        s = r >= 9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::max()
                                       : static_cast<std::int64_t>(r);
    }
    if (s < 3600) return fmt::format("{:02}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::string collapse_space(std::string_view text) {
    std::string out;
    const auto chars = decode_utf8(text);
    bool gap = false;
    for (const auto& c : chars) {
        if (is_unicode_space(c.cp)) {
            // A space is only noted here and written when the next visible character arrives.
            // Leading space is dropped because the output is still empty, trailing space because
            // nothing follows: "  a \n b " gives "a b".
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out.append(text.substr(c.offset, c.length));
    }
    return out;
}

// Query and cue text must both go through this, or a line break or capital in one of them would
// prevent a match.
std::string normalise_for_match(std::string_view text) {
    return to_lower_unicode(collapse_space(text));
}

Result<std::string> list_videos_tool(const db::DbPool& pool) {
    const auto videos = TRY(media::list_videos(pool));
    std::vector<std::string> lines;
    for (const auto& v : videos) {
        // Deleted videos are skipped before counting, so the total in the heading agrees with the
        // lines listed.
        if (v.deleted_at) continue;
        lines.push_back(
            fmt::format("\xE2\x80\xA2 [id {}] {} ({} subtitles)", v.id, v.title, v.subtitle_count));
    }
    if (lines.empty()) return std::string("No videos in library.");
    std::string out = fmt::format(
        "{} videos in library. These are TITLES ONLY \xE2\x80\x94 a video often covers a topic "
        "its title never mentions, so do not answer \"which videos are about X\" from this list; "
        "use search_library, which searches what the videos actually say. The number in [id N] "
        "is that video's video_id: pass it to any tool that takes one.\n",
        lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// Looks for the query as a substring of each cue on its own, so a phrase that runs over from one
// cue into the next is not found.
Result<std::string> find_in_video_tool(const Json& arguments, const db::DbPool& pool,
                                       const std::optional<OpenVideo>& open_video) {
    const auto args = TRY(read_tool_args<FindInVideoArgs>(arguments, "missing query"));
    const auto video = TRY(video_of_call(pool, args.video_id, open_video));
    const auto cues = TRY(subtitles::list_cues(pool, video.id));
    if (cues.empty()) {
        return fmt::format("\"{}\" has no subtitles yet, so there is nothing to search.",
                           video.title);
    }
    const std::string needle = normalise_for_match(args.query);
    std::vector<const media::Subtitle*> matches;
    // An empty needle is found in every string, so without this check a query of nothing but
    // spaces would match all cues. It gets the no-match reply instead.
    if (!needle.empty()) {
        for (const auto& c : cues) {
            if (normalise_for_match(c.text).find(needle) != std::string::npos)
                matches.push_back(&c);
        }
    }
    if (matches.empty()) {
        return fmt::format(
            "No cue in \"{}\" contains \"{}\". This was an exact text search, so a paraphrase "
            "will not match \xE2\x80\x94 if the user may have been paraphrasing, try "
            "search_library, which matches meaning.",
            video.title, args.query);
    }
    std::string out = fmt::format("{} match(es) for \"{}\" in \"{}\".\n", matches.size(),
                                  args.query, video.title);
    // The heading gives the full number of matches, but only the first kFindInVideoListed are
    // printed: with 25 matches, 20 lines appear and the closing line says 5 more.
    for (std::size_t i = 0; i < matches.size() && i < kFindInVideoListed; ++i) {
        const auto& c = *matches[i];
        out += fmt::format("[{}] ({:.1f}s) {}\n", format_clock(c.start_time), c.start_time,
                           collapse_space(c.text));
    }
    if (matches.size() > kFindInVideoListed) {
        out += fmt::format("\xE2\x80\xA6 {} more not shown. Narrow the query to see them.\n",
                           matches.size() - kFindInVideoListed);
    }
    return out;
}

Result<std::string> get_transcript_tool(const Json& arguments, const db::DbPool& pool,
                                        const std::optional<OpenVideo>& open_video) {
    const auto args =
        TRY(read_tool_args<GetTranscriptArgs>(arguments, "invalid get_transcript arguments"));
    const auto video = TRY(video_of_call(pool, args.video_id, open_video));
    const auto cues = TRY(subtitles::list_cues(pool, video.id));
    if (cues.empty()) return fmt::format("\"{}\" has no subtitles yet.", video.title);
    const auto entities = TRY(subtitles::entities_of_video(pool, video.id));
    std::map<std::string, std::string, std::less<>> names;
    // emplace keeps the first name if an id occurs twice.
    for (const auto& e : entities) names.emplace(e.id, e.name);

    // A missing bound becomes an infinity, so one comparison serves open and closed ranges alike.
    const double from = args.from_seconds.value_or(-std::numeric_limits<double>::infinity());
    const double to = args.to_seconds.value_or(std::numeric_limits<double>::infinity());
    std::string lines;
    std::size_t kept = 0;
    for (const auto& c : cues) {
        // Keeps cues that overlap the range, not just those inside it. For 10 to 20, a cue at 9–11
        // is kept whole, while 8–10 and 20–22 only touch the edges and are left out.
        if (!(c.end_time > from && c.start_time < to)) continue;
        ++kept;
        std::string speaker;
        if (c.entity_id && !c.entity_id->empty()) {
            // A cue whose speaker id has no entry in the map is still printed, just without a name
            // in front.
            if (auto it = names.find(*c.entity_id); it != names.end()) speaker = it->second + ": ";
        }
        lines +=
            fmt::format("[{}] {}{}\n", format_clock(c.start_time), speaker, collapse_space(c.text));
    }
    if (kept == 0) return fmt::format("No cues in that range of \"{}\".", video.title);
    // The heading carries the number of cues kept, known only after the loop, so the lines are
    // gathered first and appended to it.
    return fmt::format("\"{}\" \xE2\x80\x94 {} cue(s).\n", video.title, kept) + lines;
}

}  // namespace vellumora::agent
