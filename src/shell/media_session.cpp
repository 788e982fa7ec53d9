/*
 * Passes metadata and playback changes to a worker thread that owns the desktop's media controls,
 * and holds the keep-awake inhibitor. The update functions build a MediaCommand, send() puts it on
 * the current Channel, and the worker pops commands until the channel is closed and empty; media
 * keys travel the other way as app events. sender_lock guards which channel and thread are
 * current, while a Channel's own lock guards its queue.
 */
#include "shell/media_session.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/logging.hpp"

namespace vellumora::shell {

struct MediaSessionState::Channel {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<MediaCommand> queue;
    bool closed = false;

    void push(MediaCommand c) {
        {
            std::scoped_lock guard(lock);
            if (closed) return;
            queue.push_back(std::move(c));
        }
        cv.notify_one();
    }
    std::optional<MediaCommand> pop() {
        std::unique_lock guard(lock);
        cv.wait(guard, [&] { return closed || !queue.empty(); });
        // An empty queue after the wait means the channel was closed. Commands queued before
        // close() are still handed out first, so the worker finishes them before it ends.
        if (queue.empty()) return std::nullopt;
        MediaCommand c = std::move(queue.front());
        queue.pop_front();
        return c;
    }
    void close() {
        {
            std::scoped_lock guard(lock);
            closed = true;
        }
        cv.notify_all();
    }
};

namespace {

// Durations the controls cannot hold are left out.
std::optional<double> usable_seconds(std::optional<double> s) {
    if (!s || !std::isfinite(*s) || *s < 0 || *s > 9.2e12) return std::nullopt;
    return s;
}

}  // namespace

nlohmann::json media_key_payload(const platform::MediaKeyEvent& event) {
    nlohmann::json j = nlohmann::json::object();
    j["action"] = event.action;
    // The magnitude test below keeps the cast within int64 range; NaN and infinity each fail one
    // of the two tests and stay doubles.
    if (!event.seconds) {
        j["seconds"] = nullptr;
    } else if (const double s = *event.seconds; std::trunc(s) == s && std::fabs(s) < 9.0e15) {
        j["seconds"] = static_cast<std::int64_t>(s);  // a whole step reads 10, not 10.0
    } else {
        j["seconds"] = s;
    }
    return j;
}

MediaSessionState::~MediaSessionState() { stop(); }

void MediaSessionState::send(MediaCommand command) {
    std::shared_ptr<Channel> ch;
    {
        std::scoped_lock guard(sender_lock);
        // The copy keeps the channel alive if stop() runs meanwhile; the push happens outside
        // sender_lock and is dropped once the channel is closed.
        ch = sender;
    }
    if (ch) ch->push(std::move(command));
}

void MediaSessionState::set_now_open(std::string title, std::int64_t video_id) {
    std::scoped_lock guard(open_lock);
    open = std::make_pair(std::move(title), video_id);
}

std::optional<std::pair<std::string, std::int64_t>> MediaSessionState::now_open() const {
    std::scoped_lock guard(open_lock);
    return open;
}

void MediaSessionState::start(App& app, platform::MediaControlsFactory factory) {
    stop();
    auto ch = std::make_shared<Channel>();
    std::thread t([ch, &app, factory = std::move(factory)] {
        // Held by pointer because a mutex cannot be copied or moved into the callback; it lets one
        // key event be emitted at a time.
        auto emit_lock = std::make_shared<std::mutex>();
        auto controls =
            factory("Vellumora", "vellumora", [&app, emit_lock](const platform::MediaKeyEvent& e) {
                std::scoped_lock guard(*emit_lock);
                app.emit("media-key", media_key_payload(e));
            });
        if (!controls) {
            logging::warn("media_session", "media session unavailable: " + controls.error().text());
            return;
        }
        while (auto cmd = ch->pop()) {
            if (cmd->kind == MediaCommand::Kind::Metadata) {
                (*controls)->set_metadata(cmd->title, usable_seconds(cmd->seconds));
            } else {
                std::optional<double> pos = cmd->seconds;
                // Clamped first, because usable_seconds drops negatives: a position of -0.4
                // becomes 0, while a duration of -0.4 is left out.
                if (pos && *pos < 0) pos = 0.0;
                (*controls)->set_playback(cmd->playing, usable_seconds(pos));
            }
        }
    });
    std::scoped_lock guard(sender_lock);
    sender = std::move(ch);
    worker = std::move(t);
}

void MediaSessionState::stop() {
    std::shared_ptr<Channel> ch;
    std::thread t;
    {
        // Channel and thread are moved out under the lock but joined outside it, so send() is not
        // held up while the worker finishes. A second stop() finds a null channel and no thread to
        // join.
        std::scoped_lock guard(sender_lock);
        ch = std::move(sender);
        t = std::move(worker);
    }
    if (ch) ch->close();
    if (t.joinable()) t.join();
}

void start_media_session(App& app, MediaSessionState& state,
                         platform::MediaControlsFactory factory) {
    state.start(app, std::move(factory));
}

void update_media_metadata(MediaSessionState& state, const std::string& title,
                           std::optional<double> duration_secs,
                           std::optional<std::int64_t> video_id) {
    // Without an id the remembered item stays as it was; the metadata is sent either way.
    if (video_id) state.set_now_open(title, *video_id);
    MediaCommand c;
    c.kind = MediaCommand::Kind::Metadata;
    c.title = title;
    c.seconds = duration_secs;
    state.send(std::move(c));
}

void update_media_playback(MediaSessionState& state, bool playing,
                           std::optional<double> position_secs) {
    MediaCommand c;
    c.kind = MediaCommand::Kind::Playback;
    c.playing = playing;
    c.seconds = position_secs;
    state.send(std::move(c));
}

Result<void> KeepAwakeState::set(bool on) {
    // Declared before the guard, so it is destroyed after the unlock and the inhibitor is released
    // without holding the lock.
    std::unique_ptr<platform::Inhibition> released;
    std::scoped_lock guard(lock);
    if (!on) {
        released = std::move(inhibitor);
        return {};
    }
    if (inhibitor) return {};
    if (!facility) return fail("keep-awake is not available");
    // Runs under the lock, so two simultaneous calls cannot both take an inhibitor; a failure
    // leaves it null and a later call tries again.
    inhibitor = TRY(facility->inhibit(platform::InhibitRequest{}));
    return {};
}

bool KeepAwakeState::active() const {
    std::scoped_lock guard(lock);
    return inhibitor != nullptr;
}

Result<void> set_keepawake(KeepAwakeState& state, bool active) { return state.set(active); }

}  // namespace vellumora::shell
