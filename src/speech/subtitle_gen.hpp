#pragma once
// Making a library item's subtitles from its audio on this machine: the normalised 16 kHz WAV in
// the item's media-cache folder, a whisper model for the item's language, the embedded long-form
// run with live lines, a second run from the first speech when the first run put text before
// it, repeated segments dropped, and the unedited cues replaced around the edited ones. Progress
// goes to the page as "whisper-stage" and "whisper-line" and to the launcher's progress bar.
//
// run_local_generation blocks its task until it ends (the long steps run on the blocking pool);
// it may be called from any command worker or background task. The payload writers and the
// deciders are pure.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "llm/config.hpp"
#include "media/records.hpp"
#include "speech/stt.hpp"

namespace vellumora {
class App;
class CancelToken;
class Runtime;
}  // namespace vellumora

namespace vellumora::speech {

// ---- Event payloads

using RunOptions = std::vector<std::pair<std::string, std::string>>;

// "whisper-stage": {"stage": ..., "options": [[name, value], ...]}, options left out without them.
struct WhisperStage {
    std::string stage;
    std::optional<RunOptions> options;
};
[[nodiscard]] std::string whisper_stage_json(const WhisperStage& stage);
// "whisper-line": {"text": ...}.
[[nodiscard]] std::string whisper_line_json(std::string_view text);

// "--model", "--threads", "--language", "--beam-size", then "--offset" ("{ms}ms") when the run
// has one, "--suppress-nst" "on", "--compute".
[[nodiscard]] RunOptions whisper_run_options(const WhisperOptions& options,
                                             std::string_view model_name, std::string_view compute);

// The model file's last path component, or "?" when it has none or it is not UTF-8.
[[nodiscard]] std::string model_name_of(const std::filesystem::path& model);

// The start of the first segment whose text holds a letter or a digit.
[[nodiscard]] std::optional<double> first_spoken_segment_start(
    const std::vector<WhisperSegment>& segments);

// Whether a run from the first speech should follow: the probe found speech at `onset` at least
// 1.5 s in. Answers the offset, onset × 1000 − 500 ms rounded half away from zero.
[[nodiscard]] std::optional<std::uint64_t> offset_for_onset(std::optional<double> onset);

// A Silero model in the recogniser's format: in `folders` in order (the program's resources and
// the development tree's "vad" folders, then the models folder, "{home}/whisper.cpp/models" and
// "/opt/homebrew/share/whisper.cpp"), the names ggml-silero-v5.1.2.bin, ggml-silero-v6.2.0.bin
// and ggml-silero-v5.bin.
[[nodiscard]] std::optional<std::string> find_vad_model(
    const llm::ModelsFolder& models, const std::vector<std::filesystem::path>& vad_folders);

// The model file for an English run: the id find_installed_whisper_model picks from the models
// folder and the whisper cache folder (honouring the learner's choice), at the first of the two
// that has the file.
[[nodiscard]] std::optional<std::string> resolve_whisper_model_for_language(
    const llm::ModelsFolder& models);

// ---- The run

// The speech area's state for generations: which items have a generation (local or cloud)
// running, since all of an item's runs share its processing WAV, and the folders the voice-
// activity model is looked for in.
class GenerationState {
  public:
    explicit GenerationState(std::vector<std::filesystem::path> vad_folders = {});
    // False when a generation of the item runs already.
    [[nodiscard]] bool begin_item(std::int64_t video_id);
    void end_item(std::int64_t video_id);
    [[nodiscard]] const std::vector<std::filesystem::path>& vad_model_folders() const {
        return vad_folders;
    }

  private:
    std::mutex lock;
    std::set<std::int64_t> busy;
    std::vector<std::filesystem::path> vad_folders;
};

inline constexpr std::string_view kItemBusy = "Subtitles for this item are being generated already";

// Holds an item for one generation; fails with kItemBusy when another holds it.
class ItemGeneration {
  public:
    [[nodiscard]] static Result<ItemGeneration> begin(GenerationState& state, std::int64_t id);
    ItemGeneration(ItemGeneration&& other) noexcept;
    ItemGeneration& operator=(ItemGeneration&&) = delete;
    ~ItemGeneration();

  private:
    ItemGeneration(GenerationState* s, std::int64_t id) : state(s), video_id(id) {}
    GenerationState* state;
    std::int64_t video_id;
};

// "{cache}/media-cache/{id}/processing", created with its parents.
[[nodiscard]] Result<std::filesystem::path> processing_dir(std::int64_t video_id);
inline constexpr std::string_view kProcessingWav = "audio_16k_ln.wav";
// Removes from every item's processing folder the temporary WAVs that runs ended part-way (the
// program killed while its ffmpeg wrote) left behind; runs of other processes are left alone
// (remove_abandoned_temporaries). The number removed.
std::size_t remove_abandoned_processing_files();

// The processing WAV of the item, made from `video_path` with ffmpeg when it is not there yet
// (under a temporary name first, so an interrupted run leaves no partial file to be reused).
// Errors: "Task join error: {why}", ffmpeg's start error, "ffmpeg error: {stderr}".
[[nodiscard]] Result<void> extract_processing_wav(Runtime& runtime, const std::string& ffmpeg,
                                                  const std::string& video_path,
                                                  const std::filesystem::path& wav);

// The local pipeline (steps in the .cpp file). `cancel` is the generation's token; the run
// answers "GENERATION_CANCELLED" when it sees it set. Answers the item's cues after the run.
[[nodiscard]] Result<std::vector<media::Subtitle>> run_local_generation(
    App& app, const CancelToken& cancel, std::int64_t video_id, const std::string& video_path,
    const std::optional<std::string>& language);

// The launcher's progress bar: `fraction` of the way (clamped to [0, 1], whole percent), or none
// to remove it. Nothing happens without a launcher.
void set_taskbar_progress(App& app, std::optional<double> fraction);

}  // namespace vellumora::speech
