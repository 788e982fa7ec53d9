/*
 * Passes the page's requests about a video's sections, media information and subtitle appearance
 * to the subtitle library, with the shared database handle and the video's id. The handlers add no
 * checks of their own, so rules about the values belong in the library functions they call.
 */
#include "commands/sections.hpp"

#include <optional>
#include <vector>

#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "commands/subtitle_args.hpp"
#include "subtitles/media_info.hpp"
#include "subtitles/sections.hpp"
#include "subtitles/subtitle_appearance.hpp"

namespace vellumora::commands {
namespace {

Result<std::vector<subtitles::VideoSection>> list_video_sections(AppState& state,
                                                                 std::int64_t video_id) {
    return subtitles::list_sections(state.db, video_id);
}

// The reply is the list that replace_sections returns, so the page can show the outcome without
// asking again.
Result<std::vector<subtitles::VideoSection>> set_video_sections(
    AppState& state, std::int64_t video_id, std::vector<subtitles::SectionInput> sections) {
    return subtitles::replace_sections(state.db, video_id, sections);
}

Result<subtitles::MediaInfo> get_media_info(AppState& state, std::int64_t video_id) {
    return subtitles::select_media_info(state.db, video_id);
}

// The two layers differ: a failed Result means the lookup went wrong, an empty optional that it
// succeeded without an appearance to return.
Result<std::optional<subtitles::SubtitleAppearance>> get_video_subtitle_appearance(
    AppState& state, std::int64_t video_id) {
    return subtitles::get_subtitle_appearance(state.db, video_id);
}

// An absent appearance is handed on as an empty optional and is not refused here.
Result<void> set_video_subtitle_appearance(
    AppState& state, std::int64_t video_id,
    std::optional<subtitles::SubtitleAppearance> appearance) {
    return subtitles::set_subtitle_appearance(state.db, video_id, appearance);
}

}  // namespace

void register_section_commands(CommandRegistry& r) {
    r.add_async("list_video_sections", {"state", "videoId"}, list_video_sections);
    r.add_async("set_video_sections", {"state", "videoId", "sections"}, set_video_sections);
    r.add_async("get_media_info", {"state", "videoId"}, get_media_info);
    r.add_async("get_video_subtitle_appearance", {"state", "videoId"},
                get_video_subtitle_appearance);
    r.add_async("set_video_subtitle_appearance", {"state", "videoId", "appearance"},
                set_video_subtitle_appearance);
}

}  // namespace vellumora::commands
