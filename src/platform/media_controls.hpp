#pragma once
// The desktop's media controls: what is playing, and the media keys coming back.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vellumora::platform {

// One press of a media key, as the "media-key" event carries it: `action` is "play", "pause",
// "toggle", "next", "previous", "seek_by" or "set_position"; `seconds` the signed step of
// "seek_by" (+10 or -10) or the position of "set_position", nullopt for the others.
struct MediaKeyEvent {
    std::string action;
    std::optional<double> seconds;
};

// May be called from any thread (the controls' own), one call at a time.
using MediaKeyHandler = std::function<void(const MediaKeyEvent&)>;

class MediaControls {
  public:
    virtual ~MediaControls() = default;
    virtual void set_metadata(const std::string& title, std::optional<double> duration_secs) = 0;
    // `position_secs` is at least 0 when present.
    virtual void set_playback(bool playing, std::optional<double> position_secs) = 0;
};

// Creates the controls with their display name and bus name, and attaches the handler.
using MediaControlsFactory = std::function<Result<std::unique_ptr<MediaControls>>(
    const std::string& display_name, const std::string& bus_name, MediaKeyHandler handler)>;

}  // namespace vellumora::platform
