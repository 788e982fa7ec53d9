/*
 * Runs the two tool calls that act on a video. A play_at call goes through all its checks first
 * and is refused on the spot if one fails; otherwise its continuation is stored under a fresh
 * request id, the event goes out, and the result arrives later through `done`. A set_sections call
 * finishes within the call itself: it parses the list, asks for consent before overwriting, tests
 * each start against the duration and then replaces what is stored. Both find their video with
 * video_of_call and share check_within_duration, so a position past the end is refused in the same
 * words.
 */
#include "agent/player_tools.hpp"

#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "agent/tool_args.hpp"
#include "agent/video_tools.hpp"
#include "subtitles/sections.hpp"

namespace vellumora::agent {
namespace {

std::string past_the_end(std::string_view title, double duration, double position) {
    return fmt::format("\"{}\" is {} long, so {} is past the end.", title, format_clock(duration),
                       format_clock(position));
}

// Shared by the two ways a wait can end badly, no answer and a negative one. The sentence adds its
// own period after `reason`.
Result<std::string> unconfirmed(std::string_view reason) {
    return fail(fmt::format("Could not confirm the player reached that point: {}.", reason));
}

// The shortest decimal text that reads back as the number: -5, -2.5.
std::string shortest(double x) { return fmt::format("{}", x); }

// Seconds to whole milliseconds, halves rounded away from zero: 92.5 gives 92500 and 0.0004 gives
// 0. Converting NaN or an out-of-range double to an integer is undefined behaviour, so NaN becomes
// 0 and values too large or too small are clamped before the cast.
std::int64_t rounded_ms(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    if (std::isnan(ms)) return 0;
    // The literal is 2^63, one more than the largest int64. That maximum has no exact double, so
    // the comparison uses 2^63 with >=; a double below it fits.
    if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

}  // namespace

// The atomic increment hands each caller its own number, so calls that wait at the same time do
// not share a slot.
std::string PendingPlayRequests::next_request_id() {
    return fmt::format("play-at-{}", counter.fetch_add(1));
}

// An unknown duration passes, and so does a position equal to the duration: for a video of 120
// seconds, 120.0 is accepted and 120.5 refused. Only the upper end is tested here; play_at_tool
// refuses negative seconds before it calls this.
Result<void> check_within_duration(std::optional<double> duration, double position,
                                   std::string_view title) {
    if (duration && *duration < position) return fail(past_the_end(title, *duration, position));
    return {};
}

// Deletion is tested before a missing file, so a video marked as both gets the advice to re-import
// rather than to relink.
Result<void> check_media_playable(const media::Video& video) {
    if (video.deleted_at) {
        return fail(fmt::format(
            "\"{}\" was deleted from the library (media-only delete) \xE2\x80\x94 there is no file "
            "left to play. The user needs to re-import it.",
            video.title));
    }
    if (video.media_missing) {
        return fail(fmt::format(
            "The file for \"{}\" is missing ({}) \xE2\x80\x94 it was probably moved or renamed. "
            "The user can relink it from the Library.",
            video.title, video.activated_path.value_or(video.path)));
    }
    return {};
}

// Without a landing position the requested one is reported. A difference of up to one second
// counts as having arrived: for a requested 90, landing at 90.8 gives the plain sentence with the
// landed time, and landing at 60 gives the clamped one.
std::string format_play_result(std::string_view title, std::optional<double> landed,
                               double requested) {
    if (landed && std::fabs(*landed - requested) > 1.0) {
        return fmt::format(
            "Playing \"{}\" from {} \xE2\x80\x94 the player clamped there from the requested {}.",
            title, format_clock(*landed), format_clock(requested));
    }
    return fmt::format("Playing \"{}\" from {}.", title, format_clock(landed.value_or(requested)));
}

// A returned value is a refusal; nullopt means that `done` now belongs to the slot and will carry
// the outcome, so the caller must not answer the call itself.
std::optional<Result<std::string>> play_at_tool(const Json& arguments, const db::DbPool& pool,
                                                const std::optional<OpenVideo>& open_video,
                                                const PlayerEventSink& emit,
                                                PendingPlayRequests& requests, ToolDone done) {
    // The lambda gives TRY a function to return from, so that every refusal ends up in `checked`
    // and is turned into the answer in one place.
    auto checked = [&]() -> Result<media::Video> {
        const auto args = TRY(read_tool_args<PlayAtArgs>(arguments, "missing seconds"));
        if (args.seconds < 0) {
            return fail(
                fmt::format("seconds must be 0 or greater, got {}.", shortest(args.seconds)));
        }
        // The lookup comes before the position check, which needs the video's duration and title.
        auto video = TRY(video_of_call(pool, args.video_id, open_video));
        TRY(check_within_duration(video.duration_secs, args.seconds, video.title));
        TRY(check_media_playable(video));
        return video;
    }();
    if (!checked) return Result<std::string>(fail(checked.error()));
    // The position as the model wrote it (45 stays 45, not 45.0).
    const Json& seconds_value = arguments.is_array() ? arguments.at(0) : arguments.at("seconds");
    const double seconds = seconds_value.get<double>();
    const std::string request_id = requests.next_request_id();
    // The slot has to exist before the event is sent, or a quick answer would find nothing under
    // its id. The continuation can run after this function has returned, so it owns `done` and a
    // copy of the title instead of referring to locals.
    requests.wait(request_id, [done = std::move(done), title = checked->title,
                               seconds](std::optional<PlayerAck> ack) mutable {
        // No answer leaves the outcome open, since the player may still have moved; the text
        // therefore speaks of a missing confirmation, not of a failed jump.
        if (!ack) {
            return done(unconfirmed(fmt::format("the player did not respond within {} seconds",
                                                kPlayerAckWait.count())));
        }
        if (!ack->ok) return done(unconfirmed(ack->reason.value_or("no reason given")));
        done(format_play_result(title, ack->landed_secs, seconds));
    });
    OrderedJson payload;
    payload["requestId"] = request_id;
    payload["videoId"] = checked->id;
    payload["seconds"] = seconds_value;
    emit(kPlayAtEvent, payload);
    return std::nullopt;
}

// All or nothing: the first bad element ends the parse with an error that names it, by its number
// counted from 1 while the title is unusable, and by its title afterwards. Order and duplicates
// are kept as given.
Result<std::vector<subtitles::SectionInput>> parse_sections(const Json& value) {
    if (!value.is_array()) {
        return fail(
            "sections must be an array of objects with a numeric `seconds` and a string `title`, "
            "e.g. [{\"seconds\": 0, \"title\": \"Intro\"}].");
    }
    // Refused here so that set_sections_tool cannot pass on an empty list, which would replace the
    // chapters with nothing.
    if (value.empty()) {
        return fail(
            "sections must contain at least one section. To remove a media's chapters, the user "
            "does that from the Sections panel.");
    }
    std::vector<subtitles::SectionInput> out;
    std::size_t number = 0;
    for (const auto& element : value) {
        ++number;
        // A null pointer stands for an absent key. An element that is no object leaves both null
        // and so fails the title check like an object without a title.
        const Json* title = nullptr;
        const Json* seconds = nullptr;
        if (element.is_object()) {
            if (auto it = element.find("title"); it != element.end()) title = &*it;
            if (auto it = element.find("seconds"); it != element.end()) seconds = &*it;
        }
        if (!title || !title->is_string()) {
            return fail(fmt::format("section {} is missing a string `title`.", number));
        }
        const auto& text = title->get_ref<const std::string&>();
        if (!seconds || !seconds->is_number()) {
            // The rejected value is shown as JSON, so a string keeps its quotes and the model can
            // see that its type was wrong; an absent key shows as null.
            return fail(fmt::format(
                "section \"{}\" needs `seconds` as a number, not {}. Pass the raw seconds value "
                "from get_transcript \xE2\x80\x94 92.5, not \"1:32\".",
                text, seconds ? seconds->dump() : std::string("null")));
        }
        out.push_back({rounded_ms(seconds->get<double>()), text});
    }
    return out;
}

// replace_sections comes after every check, so a refused call has replaced nothing.
Result<std::string> set_sections_tool(const Json& arguments, const db::DbPool& pool,
                                      const std::optional<OpenVideo>& open_video) {
    const auto args =
        TRY(read_tool_args<SetSectionsArgs>(arguments, "invalid set_sections arguments"));
    const auto video = TRY(video_of_call(pool, args.video_id, open_video));
    const auto sections = TRY(parse_sections(args.sections));
    const auto existing = TRY(subtitles::list_sections(pool, video.id));
    // An absent `replace` counts as false. With no sections stored there is nothing to lose, and
    // the flag is not looked at.
    if (!existing.empty() && !args.replace.value_or(false)) {
        return fail(fmt::format(
            "\"{}\" already has {} sections, and writing replaces all of them. Show the user what "
            "you would replace them with and call this again with replace=true once they agree.",
            video.title, existing.size()));
    }
    for (const auto& s : sections) {
        // The test uses the rounded milliseconds that will be stored, not the number as given:
        // 10.0004 becomes 10000 ms and passes for a video of exactly 10 seconds.
        TRY(check_within_duration(video.duration_secs, static_cast<double>(s.start_ms) / 1000.0,
                                  video.title));
    }
    // The reply lists what replace_sections returned, not what was sent, so the model sees any
    // difference between the two.
    const auto stored = TRY(subtitles::replace_sections(pool, video.id, sections));
    std::string out = fmt::format("Set {} sections on \"{}\":\n", stored.size(), video.title);
    for (const auto& s : stored) {
        out += fmt::format("\xE2\x80\xA2 {} {}\n",
                           format_clock(static_cast<double>(s.start_ms) / 1000.0), s.title);
    }
    return out;
}

}  // namespace vellumora::agent
