#pragma once
// The pronunciation practice's shared state objects, registered fresh by the setup sequence.
// Their cells come with instant shadowing and the pronunciation recorder.

#include <memory>

namespace vellumora::practice {

// Instant shadowing (not running at start).
struct InstantShadowState {};

// The pronunciation recorder (not recording at start).
struct PronRecorderState {};

[[nodiscard]] inline std::shared_ptr<InstantShadowState> new_instant_shadow_state() {
    return std::make_shared<InstantShadowState>();
}
[[nodiscard]] inline std::shared_ptr<PronRecorderState> new_pron_recorder_state() {
    return std::make_shared<PronRecorderState>();
}

}  // namespace vellumora::practice
