#include "commands/practice.hpp"

#include <exception>
#include <future>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/command_registry.hpp"
#include "media/ffmpeg.hpp"
#include "practice/voice_enrollment.hpp"
#include "practice/voice_profile.hpp"

namespace vellumora::commands {
namespace {

constexpr const char* kNoFfmpeg = "ffmpeg not found. Install with: brew install ffmpeg";

// Runs `job` on the blocking pool and waits for its answer (the command's task is a runtime
// worker, which must not run ffmpeg or the models itself).
template <class Job>
auto on_blocking_pool(App& app, Job job) -> decltype(job()) {
    using R = decltype(job());
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    app.runtime().spawn_blocking([done, job = std::move(job)]() mutable {
        try {
            done->set_value(job());
        } catch (const std::exception& e) {
            done->set_value(fail(std::string("Task join error: ") + e.what()));
        }
    });
    return answer.get();
}

practice::VoiceProfileStatus get_voice_profile() {
    return practice::stored_voice_profile_status(practice::voice_profile_path());
}

Result<practice::VoiceProfileStatus> enroll_voice_from_file(App& app, std::string audio_path) {
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail(kNoFfmpeg);
    const auto profile = practice::voice_profile_path();
    return on_blocking_pool(app, [ffmpeg = *ffmpeg, audio_path = std::move(audio_path), profile] {
        return practice::enroll_voice_file(ffmpeg, audio_path, profile);
    });
}

Result<practice::VoiceProfileStatus> enroll_voice_from_recording(App& app, std::string data_base64,
                                                                 std::string ext) {
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail(kNoFfmpeg);
    const auto profile = practice::voice_profile_path();
    auto clip = TRY(practice::decode_recording(data_base64));
    return on_blocking_pool(
        app, [ffmpeg = *ffmpeg, clip = std::move(clip), ext = std::move(ext), profile] {
            return practice::enroll_voice_recording(ffmpeg, clip, ext, profile);
        });
}

Result<void> delete_voice_profile() {
    return practice::delete_stored_voice_profile(practice::voice_profile_path());
}

}  // namespace

void register_practice_commands(CommandRegistry& r) {
    r.add_async("get_voice_profile", {}, get_voice_profile);
    r.add_async("enroll_voice_from_file", {"app", "audioPath"}, enroll_voice_from_file);
    r.add_async("enroll_voice_from_recording", {"app", "dataBase64", "ext"},
                enroll_voice_from_recording);
    r.add_async("delete_voice_profile", {}, delete_voice_profile);
}

}  // namespace vellumora::commands
