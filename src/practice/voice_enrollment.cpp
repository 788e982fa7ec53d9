/*
 * Turns enrolment audio into an updated voice profile in stages: a converted WAV, its voice
 * prints, then the saved file. Both enrolment functions create a private folder, convert into it
 * and hand the WAV to enroll_wav, which runs the models and passes the prints to add_to_profile.
 * The profile lock is taken only in that last stage and in deletion, so the slow conversion and
 * model work run without it.
 */
#include "practice/voice_enrollment.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/private_folder.hpp"
#include "core/text.hpp"
#include "media/ffmpeg.hpp"
#include "speech/enrollment.hpp"

namespace vellumora::practice {
namespace {

Result<void> convert_to_wav(const std::string& ffmpeg, const std::string& in,
                            const std::filesystem::path& out) {
    // TRY passes on a failure to run the conversion at all; a run that ended badly shows only in
    // its status, checked next.
    const auto run = TRY(media::ffmpeg_to_wav_16k_norm(ffmpeg, in, out.string()));
    if (run.status != 0) return fail("ffmpeg: " + to_valid_utf8(run.err));
    return {};
}

Result<VoiceProfileStatus> add_to_profile(speech::Enrollment enrollment,
                                          const std::filesystem::path& profile_path) {
    // Held from load to save: two enrolments that both loaded the old file would each save without
    // the other's prints, and the later save would win.
    std::scoped_lock hold(voice_profile_lock());
    const std::uint64_t now = unix_now_secs();
    // A file that cannot be loaded counts as no profile, so the enrolment starts from an empty one
    // and the save replaces what was there.
    VoiceProfile profile = load_voice_profile(profile_path).value_or(new_voice_profile(now));
    voice_profile_add(profile, std::move(enrollment.prints), enrollment.speech_seconds, now);
    TRY(save_voice_profile(profile, profile_path));
    return voice_profile_status(profile);
}

// The voice prints of a converted WAV; `no_speech` is the text for a recording whose speech was
// all too short for a print.
Result<VoiceProfileStatus> enroll_wav(const std::filesystem::path& wav,
                                      const std::filesystem::path& profile_path,
                                      std::string_view no_speech) {
    auto models = TRY(speech::load_diarization_models());
    auto enrollment = speech::enroll_voice(models, wav);
    // The result is kept unchecked until the WAV is removed, so the audio is deleted whether or
    // not prints were made.
    std::error_code ec;
    std::filesystem::remove(wav, ec);
    if (!enrollment) return fail(enrollment.error());
    if (enrollment->prints.empty()) return fail(std::string(no_speech));
    return add_to_profile(std::move(*enrollment), profile_path);
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

VoiceProfileStatus stored_voice_profile_status(const std::filesystem::path& profile) {
    // Saves replace the file in one rename, so a reader needs no lock.
    if (auto p = load_voice_profile(profile)) return voice_profile_status(*p);
    return no_voice_profile_status();
}

Result<VoiceProfileStatus> enroll_voice_file(const std::string& ffmpeg,
                                             const std::string& audio_path,
                                             const std::filesystem::path& profile) {
    const auto folder = TRY(PrivateFolder::create("enroll"));
    const auto wav = folder.path() / "enrollment.wav";
    TRY(convert_to_wav(ffmpeg, audio_path, wav));
    return enroll_wav(wav, profile, "No speech detected in the audio file");
}

Result<VoiceProfileStatus> enroll_voice_recording(const std::string& ffmpeg, std::string_view clip,
                                                  std::string_view ext,
                                                  const std::filesystem::path& profile) {
    const auto folder = TRY(PrivateFolder::create("enroll"));
    // The two names differ even when the extension is "wav": enroll_raw.wav is read while
    // enroll.wav is written.
    const auto raw = folder.path() / ("enroll_raw." + recording_extension(ext));
    const auto wav = folder.path() / "enroll.wav";
    if (auto written = write_file_atomically(raw, clip, Durability::Plain); !written) {
        return fail("Write failed: " + written.error().text());
    }
    auto converted = convert_to_wav(ffmpeg, raw.string(), wav);
    std::error_code ec;
    std::filesystem::remove(raw, ec);
    TRY(std::move(converted));
    return enroll_wav(wav, profile, "No speech detected in recording");
}

std::string recording_extension(std::string_view ext) {
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    if (ext.empty() || ext.size() > 10) return "webm";
    // ".mp3" has become "mp3" by now and passes; "tar.gz" still holds a dot and "a/b" a slash, so
    // both become "webm".
    for (char c : ext) {
        if (!is_ascii_alnum(c)) return "webm";
    }
    return std::string(ext);
}

Result<std::string> decode_recording(std::string_view data_base64) {
    // Base64 has no comma in its alphabet, so the first one can only end a data URL's header:
    // "data:audio/webm;base64,AAAA" leaves "AAAA".
    if (auto comma = data_base64.find(','); comma != std::string_view::npos) {
        data_base64.remove_prefix(comma + 1);
    }
    auto bytes = base64_decode(data_base64);
    if (!bytes) {
        return fail(
            "Failed to decode audio data: not canonical base64 (the standard alphabet with \"=\" "
            "padding, no white space)");
    }
    return std::move(*bytes);
}

Result<void> delete_stored_voice_profile(const std::filesystem::path& profile) {
    // Without the lock, an enrolment that had already loaded the profile could save it again after
    // the deletion.
    std::scoped_lock hold(voice_profile_lock());
    std::error_code ec;
    (void)std::filesystem::symlink_status(profile, ec);
    if (ec) return {};
    // remove answers false with no error when the file has vanished since the check above; that
    // counts as deleted.
    if (!std::filesystem::remove(profile, ec) && ec) {
        return fail("Failed to delete profile: " + ec.message());
    }
    return {};
}

}  // namespace vellumora::practice
