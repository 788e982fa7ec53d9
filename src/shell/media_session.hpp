#pragma once
// The desktop's media session and keep-awake.
//
// MediaSessionState links the commands to a media-session thread that owns the desktop's media
// controls (an MPRIS player on Linux): metadata and playback state go to it over a channel, in
// the order sent; media keys come back as the event "media-key". KeepAwakeState holds at most
// one display-sleep inhibitor.
//
// The commands' bodies (media_session_metadata, media_session_playback, set_playback_keepawake)
// run on the main thread and hold each lock only for the send or the swap.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"

namespace vellumora {
class App;
}

namespace vellumora::shell {

struct MediaCommand {
    enum class Kind { Metadata, Playback } kind = Kind::Metadata;
    std::optional<double> seconds;  // duration (Metadata) or position (Playback)
    std::string title;              // Metadata
    bool playing = false;           // Playback
};

// The "media-key" payload: {"action": ..., "seconds": number or null}.
[[nodiscard]] nlohmann::json media_key_payload(const platform::MediaKeyEvent& event);

class MediaSessionState {
  public:
    MediaSessionState() = default;
    // Closes the channel and waits for the media-session thread to release the controls.
    ~MediaSessionState();
    MediaSessionState(const MediaSessionState&) = delete;
    MediaSessionState& operator=(const MediaSessionState&) = delete;

    // Queues a command when the session was started; dropped otherwise. Any thread.
    void send(MediaCommand command);
    void set_now_open(std::string title, std::int64_t video_id);
    // The item most recently announced with an id (title, library item id); never cleared.
    [[nodiscard]] std::optional<std::pair<std::string, std::int64_t>> now_open() const;

    // Starts the media-session thread with controls made by `factory`, replacing (and ending) an
    // earlier one. Media keys are emitted through `app`, which must outlive the session (call
    // stop() before tearing the app down).
    void start(App& app, platform::MediaControlsFactory factory);
    // Closes the channel and joins the thread. Idempotent.
    void stop();

  private:
    struct Channel;
    mutable std::mutex sender_lock;
    std::shared_ptr<Channel> sender;
    std::thread worker;
    mutable std::mutex open_lock;
    std::optional<std::pair<std::string, std::int64_t>> open;
};

// start_media_session: the thread with the platform's controls (display name "Vellumora", bus
// name "vellumora"). Failures are logged as warnings; the commands keep answering null.
void start_media_session(App& app, MediaSessionState& state,
                         platform::MediaControlsFactory factory);

// The body of media_session_metadata.
void update_media_metadata(MediaSessionState& state, const std::string& title,
                           std::optional<double> duration_secs,
                           std::optional<std::int64_t> video_id);
// The body of media_session_playback; a negative position is shown as 0.
void update_media_playback(MediaSessionState& state, bool playing,
                           std::optional<double> position_secs);

class KeepAwakeState {
  public:
    explicit KeepAwakeState(std::shared_ptr<platform::KeepAwake> facility)
        : facility(std::move(facility)) {}
    // true: inhibit once (a second true changes nothing); false: release if held.
    [[nodiscard]] Result<void> set(bool active);
    [[nodiscard]] bool active() const;

  private:
    std::shared_ptr<platform::KeepAwake> facility;
    mutable std::mutex lock;
    std::unique_ptr<platform::Inhibition> inhibitor;
};

// The body of set_playback_keepawake.
[[nodiscard]] Result<void> set_keepawake(KeepAwakeState& state, bool active);

}  // namespace vellumora::shell
