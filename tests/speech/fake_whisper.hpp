#pragma once
// A scripted recogniser for the pipeline tests: each full run answers the next scripted list of
// segments (the last list repeats), handing them to the new-segment callback one by one and
// asking the abort hook between them, as the real engine does. It records what it was asked.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/whisper_engine.hpp"

namespace vellumora::testing {

struct FakeSegment {
    std::string text{};
    std::int64_t t0 = 0;  // hundredths of a second
    std::int64_t t1 = 0;
};

struct FakeRunScript {
    std::vector<FakeSegment> segments{};
    std::optional<std::string> full_error{};   // the run fails with this reason
    std::optional<std::string> state_error{};  // the state cannot be made
    std::function<void()> during{};            // called once the segments were handed out
};

// What one full run was asked, without the callbacks.
struct FakeRunCall {
    speech::WhisperDecodeParams params;  // callbacks cleared
    std::size_t samples = 0;
    bool had_segment_callback = false;
    bool aborted = false;
};

class FakeWhisperEngine final : public speech::WhisperEngine {
  public:
    // Model paths that fail to load, with the reason.
    std::map<std::string, std::string> load_errors;
    std::vector<FakeRunScript> runs{FakeRunScript{}};
    std::vector<speech::VadSpanCs> vad_spans;
    std::optional<std::string> vad_load_error;
    std::optional<std::string> vad_detect_error;

    Result<std::shared_ptr<speech::WhisperModel>> load_model(
        const std::filesystem::path& path, const speech::WhisperContextOptions& options) override;
    Result<std::unique_ptr<speech::VadModel>> load_vad(
        const std::filesystem::path& path, const speech::VadContextOptions& options) override;

    // Thread-safe reads of the record.
    [[nodiscard]] std::vector<FakeRunCall> calls() const;
    [[nodiscard]] std::vector<std::pair<std::string, bool>> loads() const;  // path, flash_attn
    [[nodiscard]] std::vector<std::size_t> vad_inputs() const;              // samples detected

    // Used by the fake's models.
    FakeRunScript next_run();
    void record(FakeRunCall call);
    void record_vad(std::size_t samples);

  private:
    mutable std::mutex lock;
    std::size_t run_index = 0;
    std::vector<FakeRunCall> call_log;
    std::vector<std::pair<std::string, bool>> load_log;
    std::vector<std::size_t> vad_log;
};

}  // namespace vellumora::testing
