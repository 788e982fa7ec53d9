#pragma once
// The small synchronous controls of the voice session: stop, end the learner's turn, interrupt
// the tutor, queue audio frames the page captured, the document to talk about, and the folder the
// learner chose for saved conversations. They only touch VoiceChatState and one settings file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::voice {

// The page's frames wait here until a turn takes them; a page that keeps pushing while nothing
// listens must not grow the queue without end, so only the latest 60 s at 16 kHz are kept.
inline constexpr std::size_t kMaxQueuedCaptureSamples = 960'000;

// Raises stop_requested and interrupt, stops abortable previews, clears end_turn_now and drops
// the document.
void stop_voice_session(VoiceChatState& state);
void force_end_of_turn(VoiceChatState& state);
// Only while a session runs; otherwise nothing.
void interrupt_speaking(VoiceChatState& state);
// Converts the frame to 16 kHz and queues it; an empty frame or a rate of 0 is dropped.
void push_voice_frame(VoiceChatState& state, std::span<const float> samples,
                      std::uint32_t sample_rate);
// Stores the trimmed text; none, or only white space, clears the document.
void set_doc_context(VoiceChatState& state, const std::optional<std::string>& text);

// The file of the folder voice sessions are saved to, in "{home}/.config/vellumora".
inline constexpr std::string_view kVoiceSavePathFile = "voice_save_path.txt";
// "{home}/.config/vellumora/voice_save_path.txt"; the folder is created when missing.
[[nodiscard]] std::filesystem::path voice_save_path_file();
// The stored folder, trimmed; null when the file is missing, unreadable or blank.
[[nodiscard]] std::optional<std::string> read_voice_save_path();
// Stores `path` exactly as given (replacing the file whole). Errors: "Config dir: {why}",
// "Write path: {why}".
[[nodiscard]] Result<void> write_voice_save_path(const std::string& path);

}  // namespace vellumora::voice
