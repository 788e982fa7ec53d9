#pragma once
// The pronunciation recorder: one spoken line from the default microphone, kept as a 16 kHz mono
// WAV file in the recordings folder. A detached worker thread listens, waits for speech (five
// voiced 30-ms frames, with up to five frames of lead-in), records, and ends by itself after
// 810 ms of quiet, after 30 s, or on a stop. Everything it has to say goes out as
// "pron-record:state" events: {"state":"listening"}, {"state":"speaking"},
// {"state":"saved","path":...}, {"state":"cancelled"}, {"state":"error","message":...}.

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/audio_input.hpp"
#include "practice/practice_state.hpp"

namespace vellumora {
class App;
}

namespace vellumora::practice {

inline constexpr const char* kPronRecordEvent = "pron-record:state";
inline constexpr std::size_t kFrameSamples = 480;  // 30 ms at 16 kHz

// Decides, frame by frame, where the utterance starts and ends.
class PronFrameGate {
  public:
    enum class Step { None, Started, Finished };
    Step push(std::span<const float> frame);
    [[nodiscard]] const std::vector<float>& recording() const { return recorded; }
    [[nodiscard]] bool is_speaking() const { return speaking; }

  private:
    void pre_roll_push(std::span<const float> frame);
    std::deque<std::vector<float>> pre_roll;
    std::vector<float> recorded;
    std::size_t voiced = 0;
    std::size_t quiet = 0;
    std::size_t frames = 0;
    bool speaking = false;
};

using StatusEmitter = std::function<void(const OrderedJson& status)>;

// One run on `input`: the saved file's path, nullopt when it ended before any speech, or the
// error text. Blocks until the run ends.
[[nodiscard]] Result<std::optional<std::string>> run_pron_recorder(
    platform::AudioInput* input, const std::filesystem::path& folder,
    const std::atomic<bool>& stop, const StatusEmitter& emit);

// The commands. pron_record_start fails with "A pronunciation recording is already in
// progress", "app data dir: ...", "create recordings dir: ..."; otherwise the worker is running.
[[nodiscard]] Result<void> pron_record_start(App& app);
void pron_record_stop(PronRecorderState& state);

}  // namespace vellumora::practice
