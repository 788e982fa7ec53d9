#pragma once
// How the subtitle, track, section and speaker commands read their record arguments: through the
// strict readers of subtitles/payloads, whose error becomes the detail after "invalid args `key`
// for command `name`: ".

#include <string>
#include <utility>

#include "app/frame.hpp"
#include "subtitles/payloads.hpp"

namespace vellumora {

namespace commands::detail {

template <class T, Result<T> (*Read)(const Json&)>
struct RecordArg {
    static std::expected<T, std::string> read(const Json& v) {
        auto r = Read(v);
        if (!r) return std::unexpected(r.error().text());
        return std::move(*r);
    }
};

}  // namespace commands::detail

template <>
struct ArgReader<subtitles::TrackCue>
    : commands::detail::RecordArg<subtitles::TrackCue, subtitles::read_track_cue> {};
template <>
struct ArgReader<subtitles::ImportCue>
    : commands::detail::RecordArg<subtitles::ImportCue, subtitles::read_import_cue> {};
template <>
struct ArgReader<subtitles::SecondaryEntry>
    : commands::detail::RecordArg<subtitles::SecondaryEntry, subtitles::read_secondary_entry> {};
template <>
struct ArgReader<subtitles::SpeakerInput>
    : commands::detail::RecordArg<subtitles::SpeakerInput, subtitles::read_speaker_input> {};
template <>
struct ArgReader<subtitles::SpeakerPatch>
    : commands::detail::RecordArg<subtitles::SpeakerPatch, subtitles::read_speaker_patch> {};
template <>
struct ArgReader<subtitles::SubtitleAppearance>
    : commands::detail::RecordArg<subtitles::SubtitleAppearance,
                                  subtitles::read_subtitle_appearance> {};
template <>
struct ArgReader<subtitles::SectionInput>
    : commands::detail::RecordArg<subtitles::SectionInput, subtitles::read_section_input> {};

}  // namespace vellumora
