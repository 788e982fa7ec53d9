/*
 * Exposes the voice chat to the command registry: the handlers here take their arguments, hand
 * them to the voice module and pass its result back. The session controls work on the
 * VoiceChatState they are given, while starting a session takes the App. Evaluation and finalizing
 * are separate calls: voice_llm_eval returns its result as JSON, and voice_session_finalize takes
 * an evaluation as an argument, so these handlers keep nothing between the two.
 */
#include "commands/voice.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/cancel.hpp"
#include "app/command_registry.hpp"
#include "commands/subtitle_args.hpp"
#include "llm/llm_provider.hpp"
#include "platform/credential_store.hpp"
#include "voice/eval_records.hpp"
#include "voice/evaluation.hpp"
#include "voice/recordings.hpp"
#include "voice/session.hpp"
#include "voice/session_library.hpp"
#include "voice/voice_chat_state.hpp"
#include "voice/voice_control.hpp"

namespace vellumora {
// Makes read_acoustic_features the reader for an argument of this type, which voice_llm_eval
// takes. Both specializations must come before anything that instantiates ArgReader for these
// types, since a later explicit specialization is ill-formed.
template <>
struct ArgReader<voice::AcousticFeatures>
    : commands::detail::RecordArg<voice::AcousticFeatures, voice::read_acoustic_features> {};
template <>
struct ArgReader<voice::VoiceEvalResult>
    : commands::detail::RecordArg<voice::VoiceEvalResult, voice::read_voice_eval> {};
}  // namespace vellumora

namespace vellumora::commands {
namespace {

Result<void> voice_session_start(
    App& app, std::string system_prompt, std::vector<llm::ChatMessage> initial_messages,
    std::optional<std::uint32_t> max_tokens, std::optional<std::uint64_t> voice_index,
    std::optional<float> speed, std::optional<float> volume, std::optional<std::string> tts_engine,
    std::optional<std::string> cartesia_voice_id, std::optional<bool> stream_llm,
    std::optional<std::uint32_t> buffer_delay_ms, std::optional<bool> save_turns,
    std::optional<std::string> access_token, std::optional<std::string> end_of_turn) {
    // VoiceSessionArgs is filled by position, so this order must match its members. Speed and
    // volume share a type, as do the optional strings, and a swap among them would still compile.
    return voice::voice_session_start(
        app, voice::VoiceSessionArgs{std::move(system_prompt), std::move(initial_messages),
                                     max_tokens, voice_index, speed, volume, std::move(tts_engine),
                                     std::move(cartesia_voice_id), stream_llm, buffer_delay_ms,
                                     save_turns, std::move(access_token), std::move(end_of_turn)});
}

void voice_session_stop(voice::VoiceChatState& state) { voice::stop_voice_session(state); }

void voice_force_turn(voice::VoiceChatState& state) { voice::force_end_of_turn(state); }

void voice_interrupt(voice::VoiceChatState& state) { voice::interrupt_speaking(state); }

void voice_hfp_frame(voice::VoiceChatState& state, std::vector<float> samples,
                     std::uint32_t sample_rate) {
    voice::push_voice_frame(state, samples, sample_rate);
}

void voice_set_doc_context(voice::VoiceChatState& state, std::optional<std::string> text) {
    voice::set_doc_context(state, text);
}

// Reading has no error channel, only an empty optional, whereas writing the path reports failure
// through its Result.
std::optional<std::string> voice_get_save_path() { return voice::read_voice_save_path(); }

Result<void> voice_set_save_path(std::string path) { return voice::write_voice_save_path(path); }

Result<std::vector<std::string>> voice_auto_save(voice::VoiceChatState& state, std::string dir) {
    return voice::voice_auto_save(state, dir);
}

// There are three outcomes: an error, success without a string and success with one. An empty
// optional is therefore not a failure.
Result<std::optional<std::string>> voice_save_recording(App& app, voice::VoiceChatState& state) {
    return voice::voice_save_recording(app, state);
}

Result<OrderedJson> voice_llm_eval(platform::CredentialStore& secrets, llm::ModelsFolder& models,
                                   std::string transcript,
                                   std::optional<voice::AcousticFeatures> acoustic) {
    auto provider = llm::resolve_active_provider(secrets, models);
    // Without a provider no evaluation is tried. This failure goes to stderr as well as to the
    // caller; one from the evaluation below is only returned.
    if (!provider) {
        std::fprintf(stderr, "[voice_eval] llm_reply failed: %s\n",
                     provider.error().text().c_str());
        return std::unexpected(provider.error());
    }
    auto result = voice::voice_llm_eval(*provider, transcript, acoustic);
    if (!result) return std::unexpected(result.error());
    return voice::to_json(*result);
}

Result<OrderedJson> voice_session_register_and_transcribe(
    App& app, AppState& state, CancelToken cancel, std::string save_path, std::string label,
    std::optional<std::string> user_speaker_id, std::optional<std::string> ai_speaker_id) {
    // The path and the label are both plain strings, and the two speaker ids are both optional
    // strings, so the compiler would not notice a changed order.
    auto summary = voice::register_session(app, cancel, state.db, save_path, label, user_speaker_id,
                                           ai_speaker_id);
    if (!summary) return std::unexpected(summary.error());
    return voice::to_json(*summary);
}

Result<OrderedJson> voice_session_finalize(App& app, AppState& state, std::int64_t video_id,
                                           voice::VoiceEvalResult eval) {
    auto notes = voice::ielts_report_markdown(state.db, video_id, eval);
    if (!notes) return std::unexpected(notes.error());
    // Sent only once the report exists: a failed report returns above, so no refresh is announced
    // for it. For video 7 the event carries {"videoId": 7}.
    app.emit("library:refresh", nlohmann::json{{"videoId", video_id}});
    OrderedJson j = OrderedJson::object();
    // The pair itself has no names: its first half is the candidate words and its second the
    // Markdown note.
    j["candidateWords"] = notes->first;
    j["studyNoteMarkdown"] = notes->second;
    return j;
}

}  // namespace

void register_voice_commands(CommandRegistry& r) {
    // The names stand in the order of the handler's parameters, here fourteen of each. A parameter
    // added, removed or moved in a handler needs the same change in its list.
    r.add_async("voice_session_start",
                {"app", "systemPrompt", "initialMessages", "maxTokens", "voiceIndex", "speed",
                 "volume", "ttsEngine", "cartesiaVoiceId", "streamLlm", "bufferDelayMs",
                 "saveTurns", "accessToken", "endOfTurn"},
                voice_session_start);
    // The name "state" goes with a VoiceChatState here but with an AppState in the transcription
    // and finalize commands, so the name alone does not tell which object a handler gets.
    r.add_sync("voice_session_stop", {"state"}, voice_session_stop);
    r.add_sync("voice_force_turn", {"state"}, voice_force_turn);
    r.add_sync("voice_interrupt", {"state"}, voice_interrupt);
    r.add_sync("voice_hfp_frame", {"state", "samples", "sampleRate"}, voice_hfp_frame);
    r.add_sync("voice_set_doc_context", {"state", "text"}, voice_set_doc_context);
    r.add_sync("voice_get_save_path", {}, voice_get_save_path);
    r.add_sync("voice_set_save_path", {"path"}, voice_set_save_path);
    r.add_async("voice_auto_save", {"state", "dir"}, voice_auto_save);
    r.add_async("voice_save_recording", {"app", "state"}, voice_save_recording);
    r.add_async("voice_llm_eval", {"secrets", "models", "transcript", "acoustic"}, voice_llm_eval);
    // The transcription shares the subtitle generation's cancel.
    r.add_async(
        "voice_session_register_and_transcribe",
        {"app", "state", "generation", "savePath", "sessionLabel", "userSpeakerId", "aiSpeakerId"},
        voice_session_register_and_transcribe);
    r.add_async("voice_session_finalize", {"app", "state", "videoId", "eval"},
                voice_session_finalize);
}

}  // namespace vellumora::commands
