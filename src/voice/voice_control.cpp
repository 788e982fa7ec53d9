#include "voice/voice_control.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "speech/capture_audio.hpp"

namespace vellumora::voice {

void stop_voice_session(VoiceChatState& state) {
    state.stop_requested.store(true);
    state.interrupt.store(true);
    state.stop_previews();
    state.end_turn_now.store(false);
    std::lock_guard<std::mutex> guard(state.doc_context_lock);
    state.doc_context.reset();
}

void force_end_of_turn(VoiceChatState& state) { state.end_turn_now.store(true); }

void interrupt_speaking(VoiceChatState& state) {
    if (!state.running.load()) return;
    state.interrupt.store(true);
    logging::info("voice", "[voice] the learner took the turn back");
}

void push_voice_frame(VoiceChatState& state, std::span<const float> samples,
                      std::uint32_t sample_rate) {
    if (sample_rate == 0 || samples.empty()) return;
    const auto converted = speech::resample_capture_16k(samples, sample_rate, 16000);
    std::lock_guard<std::mutex> guard(state.capture_lock);
    auto& queue = state.capture.samples;
    state.capture.source_rate = sample_rate;
    queue.insert(queue.end(), converted.begin(), converted.end());
    if (queue.size() > kMaxQueuedCaptureSamples) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(
                                                       queue.size() - kMaxQueuedCaptureSamples));
    }
}

void set_doc_context(VoiceChatState& state, const std::optional<std::string>& text) {
    std::optional<std::string> value;
    if (text) {
        std::string trimmed = trim_unicode(*text);
        if (!trimmed.empty()) value = std::move(trimmed);
    }
    std::lock_guard<std::mutex> guard(state.doc_context_lock);
    state.doc_context = std::move(value);
}

namespace {

std::filesystem::path config_folder() {
    std::string home = home_dir();
    return std::filesystem::path(home.empty() ? "." : home) / ".config" / "vellumora";
}

}  // namespace

std::filesystem::path voice_save_path_file() {
    const auto folder = config_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows when the file is used
    return folder / kVoiceSavePathFile;
}

std::optional<std::string> read_voice_save_path() {
    std::ifstream in(voice_save_path_file(), std::ios::binary);
    if (!in) return std::nullopt;
    // A few hundred bytes are a path; a huge file is not one.
    constexpr std::size_t kMaxBytes = 64 * 1024;
    std::string text(kMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxBytes || in.bad()) return std::nullopt;
    std::string trimmed = trim_unicode(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

Result<void> write_voice_save_path(const std::string& path) {
    const auto folder = config_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("Config dir: " + ec.message());
    auto written = write_file_atomically(folder / "voice_save_path.txt", path, Durability::Plain);
    if (!written) return fail("Write path: " + written.error().text());
    return {};
}

}  // namespace vellumora::voice
