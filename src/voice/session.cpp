/*
 * Runs a voice conversation on one worker thread, turn after turn. voice_session_start claims the
 * running flag, normalises the arguments and launches run_voice_session, which loads what the
 * session needs and repeats run_turn until a stop or a fatal error. A turn captures speech,
 * transcribes it, adds it to the history, asks the model and speaks the answer through the local
 * or the cloud voice, with channels feeding helper threads. Flags in VoiceChatState carry stop and
 * interrupt requests between threads, and VoiceSessionRunner owns the worker and the signal that
 * cancels a reply in progress.
 */
#include "voice/session.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "app/app.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/usage.hpp"
#include "core/http_client.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "llm/chat.hpp"
#include "llm/llm_provider.hpp"
#include "platform/audio_input.hpp"
#include "platform/audio_output.hpp"
#include "platform/credential_store.hpp"
#include "speech/capture_audio.hpp"
#include "speech/stt.hpp"
#include "speech/voice_input.hpp"
#include "speech/whisper_models.hpp"
#include "tts/cartesia.hpp"
#include "tts/kokoro.hpp"
#include "tts/voice_speaker.hpp"
#include "voice/cloud_speech.hpp"
#include "voice/evaluation.hpp"
#include "voice/reply_messages.hpp"
#include "voice/sentence_split.hpp"
#include "voice/speech_output.hpp"
#include "voice/turn_detector.hpp"

namespace vellumora::voice {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCloudAuthNotSet =
    "Cartesia auth not set: configure QUILLMERE_PROXY_URL (preferred) or CARTESIA_API_KEY in "
    "src/.env";
// The playback thread is told the rate of the blocks it receives; a rate that does not match the
// voice would change its pitch and speed.
constexpr std::uint32_t kKokoroOutputRate = 24000;
constexpr std::uint32_t kCloudOutputRate = tts::kCartesiaSampleRate;

// NaN is tested first because std::clamp would hand it back unchanged. Infinities do go through
// the clamp and end up at lo or hi.
float clamp_finite(std::optional<float> v, float fallback, float lo, float hi) {
    const float f = v.value_or(fallback);
    if (std::isnan(f)) return fallback;
    return std::clamp(f, lo, hi);
}

// A value within 0.01 of 1 counts as the default and is left out: 1.005 gives null, 1.1 is sent as
// it is.
std::optional<float> sent_when_not_one(float v) {
    if (std::abs(v - 1.0f) > 0.01f) return v;
    return std::nullopt;
}

std::string trimmed(std::string_view s) { return trim_unicode(s); }

// Everything one session holds for its whole life.
struct Session {
    // The first four fields are filled by position in voice_session_start, so their order must
    // match that initialiser.
    App& app;
    std::shared_ptr<VoiceChatState> state;
    std::shared_ptr<VoiceSessionRunner> runner;
    VoiceSessionParams params;
    // Stays null unless turns are to be saved and a data folder is known; record_learner then
    // writes no turn file.
    std::optional<fs::path> turn_recordings_dir{};
    std::string system_prompt{};  // extended for the study language
    std::string language{};
    std::shared_ptr<const speech::SttBackend> recognizer{};
    // Just one of kokoro and cloud is set after a successful set-up, and run_turn chooses the
    // voice by testing cloud.
    std::unique_ptr<KokoroEngine> kokoro{};
    std::shared_ptr<CloudVoiceLink> cloud{};
    bool use_proxy_token = false;
    std::optional<std::string> static_key{};
    // Shared because a read-ahead runs as its own task and may outlive the session that started
    // it.
    std::shared_ptr<std::timed_mutex> prefill_lock = std::make_shared<std::timed_mutex>();
    std::uint64_t turn = 0;
};

// Returns a copy so the lock is released before any model request is built or sent; a missing
// document becomes an empty string.
std::string doc_context_copy(VoiceChatState& state) {
    std::lock_guard<std::mutex> guard(state.doc_context_lock);
    return state.doc_context.value_or(std::string());
}

llm::ChatRequestOptions streamed_reply_options(std::uint32_t max_tokens) {
    llm::ChatRequestOptions o;
    o.max_tokens = max_tokens;
    o.temperature = 0.85f;
    o.top_p = 0.9f;
    o.repeat_penalty = 1.1f;
    o.presence_penalty = 0.3f;
    return o;
}

// Warms the local model server with the conversation so far; any other provider is left alone.
// Holds the lock for the whole request so the turn's own request does not overlap it.
void voice_prefill(App& app, std::vector<llm::WireMessage> messages,
                   std::shared_ptr<std::timed_mutex> lock) {
    std::lock_guard<std::timed_mutex> hold(*lock);
    auto provider = llm::resolve_active_provider(app.state<platform::CredentialStore>(),
                                                 app.state<llm::ModelsFolder>());
    if (!provider || provider->kind != llm::ProviderKind::Local) return;
    llm::ChatRequestOptions o;
    // One token is the smallest answer to ask for; the request is made for the reading of the
    // messages, and its text is dropped.
    o.max_tokens = 1;
    o.temperature = 0.0f;
    const auto began = Clock::now();
    auto answer = llm::chat_completion(*provider, messages, o);
    if (!answer) {
        logging::warn("voice", "[voice] prefill failed: {}", answer.error().text());
    } else {
        logging::info("voice", "[voice] prefill read in {:.1f}s",
                      std::chrono::duration<double>(Clock::now() - began).count());
    }
}

// The "." stands where the learner's next message will go, so the history window falls in the same
// place as in the real request. With 45 messages, both requests hold 46 and both start at message
// 6.
std::vector<llm::WireMessage> prefill_messages(std::string_view system_prompt,
                                               std::string_view doc_context,
                                               std::vector<llm::WireMessage> history) {
    history.push_back(llm::WireMessage{"user", std::string("."), std::nullopt, std::nullopt});
    return build_llm_messages(system_prompt, doc_context, history);
}

// The messages are built here, on the caller's thread, so the task never touches the Session,
// which may change or end while it runs.
void spawn_prefill(Session& s, const std::vector<llm::WireMessage>& history) {
    auto messages = prefill_messages(s.system_prompt, doc_context_copy(*s.state), history);
    App& app = s.app;
    app.runtime().spawn([&app, messages = std::move(messages), lock = s.prefill_lock]() mutable {
        voice_prefill(app, std::move(messages), std::move(lock));
    });
}

// The learner's side of the recordings and, with saveTurns, the turn's own file.
std::optional<std::string> record_learner(Session& s, std::vector<float> utterance) {
    // The fade alters the samples in place, which is why run_turn calls this after transcription:
    // the recogniser gets the audio as captured.
    fade_edges(utterance, 16000);
    record_turn_audio(*s.state, utterance, Side::Learner);
    if (!s.turn_recordings_dir) return std::nullopt;
    std::error_code ec;
    fs::create_directories(*s.turn_recordings_dir, ec);
    // A turn file that cannot be written does not stop the conversation. The caller gets null and
    // the turn goes on without an audio path.
    if (ec) return std::nullopt;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    const fs::path path = *s.turn_recordings_dir / fmt::format("voice_turn_{}.wav", nanos);
    if (!speech::write_wav_16k_mono(utterance, path)) return std::nullopt;
    return path.string();
}

// Runs `job` on this thread, turning an escaped exception into "{what}: {why}".
template <class Job>
auto guarded(std::string_view what, Job job) -> Result<decltype(job())> {
    try {
        // When the job itself returns a Result, the answer is a Result inside a Result: the outer
        // one fails on an exception, the inner one on the job's own error. Callers have to test
        // both before reading the value.
        return job();
    } catch (const std::exception& e) {
        return fail(fmt::format("{}: {}", what, e.what()));
    } catch (...) {
        return fail(fmt::format("{}: the task failed", what));
    }
}

bool load_local_voice(Session& s);
bool prepare_recognizer(Session& s);

// Session set-up; false (after reporting) when the session cannot begin.
bool set_up(Session& s) {
    // The voice is loaded first, so a missing local model is reported before the recogniser is
    // built.
    if (!s.params.cloud_voice && !load_local_voice(s)) return false;

    // The language must be known before the next two steps: it selects the prompt's extra section
    // and the recogniser's model.
    s.language = speech::study_language_or_en(s.app);
    s.system_prompt = study_language_prompt(s.params.system_prompt, s.language);
    if (!prepare_recognizer(s)) return false;

    if (s.params.cloud_voice) {
        auto link = guarded("Cartesia WS", [&] {
            return open_cloud_voice(s.app.states().shared<cloud::CloudState>(), s.use_proxy_token,
                                    s.static_key, s.params.access_token);
        });
        if (!link || !*link) {
            report_voice_error(
                s.app, "Cartesia WS: " + (link ? (*link).error().text() : link.error().text()));
            return false;
        }
        s.cloud = std::move(**link);
    }
    // Comes last because it sends the extended system prompt, and a session that failed to set up
    // has no use for a read-ahead.
    spawn_prefill(s, s.params.history);
    return true;
}

bool load_local_voice(Session& s) {
    auto files = tts::kokoro_model_paths(s.app.state<llm::ModelsFolder>());
    if (!files) {
        report_voice_error(s.app, "Kokoro model not found in ~/models/");
        return false;
    }
    if (!find_espeak_ng()) {
        report_voice_error(s.app, "espeak-ng not found; reinstall the app");
        return false;
    }
    // The files and espeak-ng are checked beforehand so that their absence gets its own message
    // rather than a general load error.
    auto model = guarded("Kokoro init", [&] {
        return tts::kokoro_load_model(files->model, files->voices, s.params.voice_index,
                                      s.app.state<tts::EspeakData>());
    });
    if (!model || !*model) {
        report_voice_error(
            s.app, "Kokoro init: " + (model ? (*model).error().text() : model.error().text()));
        return false;
    }
    s.kokoro = std::make_unique<KokoroEngine>();
    s.kokoro->model = std::move(**model);
    return true;
}

bool prepare_recognizer(Session& s) {
    auto model_path = speech::find_whisper_model(s.app.state<llm::ModelsFolder>(), s.language);
    if (!model_path) {
        report_voice_error(s.app, model_path.error().text());
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(s.state->stt_cache_lock);
        // The path is the cache key, so a study language that needs another model file leads to a
        // new backend. The shared pointer keeps the chosen backend alive even if the cache entry
        // is replaced later.
        if (s.state->stt_cache && s.state->stt_cache->model_path == *model_path)
            s.recognizer = s.state->stt_cache;
    }
    if (s.recognizer) {
        logging::diag("[stt] reusing cached backend");
    } else {
        // The cache lock is not held while the backend is built, since loading may be slow; it is
        // taken again just to store the result.
        Result<std::shared_ptr<speech::WhisperEngine>> engine =
            s.app.state<speech::SttState>().engine();
        auto built = guarded("STT init task", [&] {
            return speech::init_stt_backend(engine, *model_path, speech::find_whisper_cli());
        });
        if (!built) {
            report_voice_error(s.app, built.error().text());
            return false;
        }
        if (!*built) {
            report_voice_error(s.app, "STT init: " + (*built).error().text());
            return false;
        }
        auto backend = std::make_shared<speech::SttBackend>(std::move(**built));
        {
            std::lock_guard<std::mutex> guard(s.state->stt_cache_lock);
            s.state->stt_cache = backend;
        }
        s.recognizer = backend;
    }
    return true;
}

enum class TurnEnd { Next, EndSession };

// The reply streamed from the model, each sentence handed on as soon as it is complete; the
// channel is closed when the stream ends, however it ends. Answers the reply, or the model's
// error.
Result<std::string> streamed_reply(Session& s, const std::vector<llm::WireMessage>& messages,
                                   TurnTiming& timing,
                                   const std::shared_ptr<Channel<std::string>>& sentences) {
    // Declared first and therefore destroyed last, this closes the channel on the early returns
    // too. Without it the speaking side would keep waiting for a sentence after a failed request.
    CloseOnExit<std::string> end_marker(sentences.get());
    auto provider = llm::resolve_active_provider(s.app.state<platform::CredentialStore>(),
                                                 s.app.state<llm::ModelsFolder>());
    if (!provider) return std::unexpected(provider.error());

    StreamingSentences cutter;
    cutter.emit = [&](std::string sentence) {
        timing.mark_first_sentence();
        sentences->try_send(std::move(sentence));
    };
    auto cancel = std::make_shared<AbortSignal>();
    s.runner->set_stream(cancel);
    // Checked after the signal is registered, to cover a stop that arrives in between.
    // stop_voice_session_at_exit sets stop_requested before it calls cancel_stream, so either that
    // call finds the signal or this line sees the flag.
    if (s.state->stop_requested.load()) cancel->raise();
    auto streamed = llm::chat_completion_stream(
        *provider, messages, streamed_reply_options(s.params.max_tokens), cancel,
        [&](std::string_view piece) { cutter.on_chunk(piece); });
    s.runner->set_stream(nullptr);
    // On a failed stream the unfinished tail is not spoken, though sentences handed on earlier may
    // already be playing.
    if (!streamed) return std::unexpected(streamed.error());
    cutter.finish();
    // The answer comes from full_text, since the sentence buffer has been emptied by the cutting.
    return voice_strip_think(cutter.full_text);
}

// The whole reply at once, for the cloud voice when it is not streamed.
Result<std::string> voice_llm_complete(Session& s, const std::vector<llm::WireMessage>& messages) {
    auto provider = llm::resolve_active_provider(s.app.state<platform::CredentialStore>(),
                                                 s.app.state<llm::ModelsFolder>());
    if (!provider) return std::unexpected(provider.error());
    llm::ChatRequestOptions o;
    o.max_tokens = s.params.max_tokens;
    o.temperature = 0.7f;
    auto answer = llm::chat_completion(*provider, messages, o);
    if (!answer) return std::unexpected(answer.error());
    return voice_strip_think(answer->content.value_or(std::string()));
}

// The threads speaking one reply; the turn waits for them after the commit, and on every way out.
struct SpeechThreads {
    std::vector<std::jthread> threads;
    void join() {
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
    }
};

enum class ReplyOutcome { Spoken, ModelFailed };

// The local voice: the reply streamed and spoken sentence by sentence as it streams.
ReplyOutcome local_reply(Session& s, const std::vector<llm::WireMessage>& messages,
                         TurnTiming& timing, SpeechThreads& speech, std::string& reply) {
    VoiceChatState& st = *s.state;
    // Two channels form a pipeline: this thread puts in sentences, the speech thread turns them
    // into audio blocks, and the playback thread plays those. The lambdas share ownership of the
    // channels, while timing, the engine and the state are references that must outlive the
    // threads.
    auto sentences = std::make_shared<Channel<std::string>>();
    auto blocks = std::make_shared<Channel<std::vector<float>>>();
    KokoroEngine& engine = *s.kokoro;
    speech.threads.emplace_back(
        [sentences, blocks, &engine, speed = s.params.speed, volume = s.params.volume, &st] {
            voice_tts_thread(*sentences, *blocks, engine, speed, volume, st.interrupt);
        });
    speech.threads.emplace_back([&app = s.app, blocks, &timing, &st] {
        voice_playback_thread(app, app.state<platform::AudioOutput>(), *blocks, kKokoroOutputRate,
                              timing, st);
    });
    auto streamed = streamed_reply(s, messages, timing, sentences);
    if (!streamed) {
        report_voice_error(s.app, "LLM: " + streamed.error().text());
        return ReplyOutcome::ModelFailed;
    }
    reply = std::move(*streamed);
    // Returns once the text is complete, while the two threads may still be speaking; run_turn
    // joins them.
    return ReplyOutcome::Spoken;
}

// The cloud voice: the reply's sentences (streamed from a model task, or the complete reply
// cleaned and split) spoken through one context of the session's socket.
ReplyOutcome cloud_reply(Session& s, const std::vector<llm::WireMessage>& messages,
                         TurnTiming& timing, SpeechThreads& speech, std::string& reply) {
    VoiceChatState& st = *s.state;
    auto texts = std::make_shared<Channel<std::string>>();
    auto blocks = std::make_shared<Channel<std::vector<float>>>();
    CloudReplySettings settings{
        s.params.cartesia_voice_id, s.language, s.params.buffer_delay_ms, {}};

    // Written by model_task and read after its join, so it needs no lock. It is declared before
    // the thread, and so still exists if leaving the function has to join it.
    Result<Result<std::string>> streamed = fail(std::string("no reply"));
    std::jthread model_task;
    if (s.params.stream_llm) {
        settings.params =
            cloud_reply_params(s.params.cloud_speed, s.params.cloud_volume, std::nullopt);
        // The model runs on its own thread because this one is about to be busy in speak_on_link,
        // taking sentences from texts as they appear.
        model_task = std::jthread([&] {
            streamed =
                guarded("LLM task", [&] { return streamed_reply(s, messages, timing, texts); });
            texts->close();
        });
    } else {
        auto complete = voice_llm_complete(s, messages);
        if (!complete) {
            report_voice_error(s.app, "LLM: " + complete.error().text());
            // No speaking thread has been started yet on this path, so the caller's join has
            // nothing to wait for.
            return ReplyOutcome::ModelFailed;
        }
        timing.mark_first_sentence();
        reply = trimmed(*complete);
        // The history and the screen get the trimmed reply; the voice gets the cleaned text, along
        // with any speech parameters found during the cleaning.
        auto speakable = tts::clean_text_for_speech(reply);
        settings.params =
            cloud_reply_params(s.params.cloud_speed, s.params.cloud_volume, speakable.params);
        for (auto& sentence : sentence_split(speakable.text)) texts->try_send(std::move(sentence));
        // The complete reply is queued and closed before speaking begins, so the loop meets the
        // end of the text after the last sentence.
        texts->close();
    }

    speech.threads.emplace_back([&app = s.app, blocks, &timing, &st] {
        voice_playback_thread(app, app.state<platform::AudioOutput>(), *blocks, kCloudOutputRate,
                              timing, st);
    });
    const CloudLoopEnd spoken =
        speak_on_link(*s.cloud, *texts, *blocks, st.interrupt, settings, s.runner->cloud_waits);
    if (model_task.joinable()) {
        model_task.join();
        if (!streamed) {
            // This message already starts with "LLM task", added by guarded; the inner error below
            // gets its own prefix.
            report_voice_error(s.app, streamed.error().text());
            return ReplyOutcome::ModelFailed;
        }
        if (!*streamed) {
            report_voice_error(s.app, "LLM: " + (*streamed).error().text());
            return ReplyOutcome::ModelFailed;
        }
        reply = trimmed(**streamed);
    }
    if (spoken.kind == CloudLoopEnd::Kind::Failed) {
        // A failure of the voice alone still counts as Spoken: the reply's text is valid and stays
        // in the history and on screen.
        report_voice_error(s.app, "Cartesia TTS: " + spoken.error);
    } else {
        // An interrupted reply is counted by what was sent, a finished one by its full length.
        // Code points are counted rather than bytes, so "né" is 2 although it takes 3 bytes in
        // UTF-8.
        const std::uint64_t chars = spoken.kind == CloudLoopEnd::Kind::Interrupted
                                        ? spoken.chars_sent
                                        : count_code_points(reply);
        if (chars > 0) {
            cloud::record_usage(s.app.state<cloud::CloudState>(), s.app.runtime(),
                                cloud::UsageEvent{cloud::UsageService::cartesia,
                                                  static_cast<double>(chars), 1, std::nullopt},
                                s.params.access_token);
        }
    }
    return ReplyOutcome::Spoken;
}

TurnEnd run_turn(Session& s) {
    VoiceChatState& st = *s.state;
    auto levels = std::make_shared<Channel<float>>(kLevelChannelSize);
    std::thread level_thread([&app = s.app, levels] { voice_level_thread(app, *levels); });
    struct JoinLevels {
        std::shared_ptr<Channel<float>> levels;
        std::thread& t;
        // Closing before joining matters: the level thread ends when its channel does, and a join
        // on an open channel would hang. Being a destructor, this also covers the early returns.
        ~JoinLevels() {
            levels->close();
            if (t.joinable()) t.join();
        }
    } join_levels{levels, level_thread};

    bool frames_path = false;
    {
        std::lock_guard<std::mutex> guard(st.capture_lock);
        // A non-zero source rate means audio frames are being delivered from outside, so the turn
        // reads those instead of opening the input device.
        frames_path = st.capture.source_rate != 0;
    }
    CaptureHooks hooks;
    hooks.levels = levels.get();
    // The hook keeps its own copy of the history as it stood before this turn. The read-ahead can
    // thus begin while the learner is still talking.
    const auto history_now = s.params.history;
    hooks.speech_started = [&s, history_now] { spawn_prefill(s, history_now); };

    auto captured = guarded("Record task", [&]() -> Result<std::vector<float>> {
        // Ends the level display as soon as capture is over rather than at the end of the turn.
        CloseOnExit<float> close_levels(levels.get());
        if (frames_path) return run_frame_capture(st, std::move(hooks), s.params.silence_frames);
        return run_capture_stream(s.app.state<platform::AudioInput>(), st.stop_requested,
                                  st.end_turn_now, std::move(hooks), s.params.silence_frames);
    });
    if (!captured) {
        report_voice_error(s.app, captured.error().text());
        return TurnEnd::EndSession;
    }
    if (!*captured) {
        const std::string why = (*captured).error().text();
        // An aborted capture is a requested end and is not logged. Other capture errors are
        // treated as passing: after a pause, which keeps a failing device from being retried in a
        // tight loop, the session listens again.
        if (why == kAborted) return TurnEnd::EndSession;
        logging::diag("[voice] Record error: " + why);
        std::this_thread::sleep_for(s.runner->waits.after_record_error);
        emit_voice_state(s.app, "listening");
        return TurnEnd::Next;
    }
    std::vector<float> utterance = std::move(**captured);
    if (st.stop_requested.load()) return TurnEnd::EndSession;
    // An interrupt left over from the previous reply must not cut off the one this turn will
    // produce.
    st.interrupt.store(false);
    ++s.turn;
    // A silence frame counts as 30 ms here, so the default of 50 frames is 1.5 s of waiting before
    // the turn was judged over.
    TurnTiming timing(std::chrono::duration<double>(s.params.silence_frames * 0.03));
    // The cloud voice's socket is checked (and if need be reopened) while the turn is heard.
    std::optional<std::string> keepalive_error;
    // Tells two failures apart: false after the join means the check threw, which ends the
    // session; true with an error text means the link could not be kept, which costs one turn.
    // Both variables precede the thread that writes them, so they outlive it on early returns.
    bool keepalive_ran = false;
    std::jthread keepalive;
    if (s.cloud) {
        keepalive = std::jthread([&, link = s.cloud] {
            auto outcome = guarded("WS ping task", [&] { return cartesia_ws_keepalive(*link); });
            if (outcome) {
                keepalive_error = std::move(*outcome);
                keepalive_ran = true;
            } else {
                keepalive_error = outcome.error().text();
            }
        });
    }
    emit_voice_state(s.app, "transcribing");

    auto text = guarded("Transcribe task", [&] {
        return speech::transcribe_pcm(*s.recognizer, utterance, s.language);
    });
    if (!text) {
        report_voice_error(s.app, text.error().text());
        return TurnEnd::EndSession;
    }
    if (!*text) {
        report_voice_error(s.app, "Transcribe: " + (*text).error().text());
        emit_voice_state(s.app, "listening");
        return TurnEnd::Next;
    }
    timing.mark_transcribed();
    const std::string transcript = trimmed(**text);
    // Noise that yields no words leaves no trace: the history, the recordings and the screen's
    // transcript are untouched.
    if (transcript.empty()) {
        emit_voice_state(s.app, "listening");
        return TurnEnd::Next;
    }

    const auto user_audio = record_learner(s, std::move(utterance));
    emit_voice_state(s.app, "processing", transcript, std::nullopt, user_audio);
    // From here on the history holds an unanswered message, so a path that ends the turn without a
    // reply but keeps the session going has to remove it.
    s.params.history.push_back(llm::WireMessage{"user", transcript, std::nullopt, std::nullopt});
    const auto messages =
        build_llm_messages(s.system_prompt, doc_context_copy(st), s.params.history);

    const auto waited_from = Clock::now();
    // The lock is used purely to wait for a running read-ahead and is released at once. If the
    // limit passes, the request is sent regardless, so a slow read-ahead delays the reply but
    // cannot block it.
    if (s.prefill_lock->try_lock_for(s.runner->waits.prefill)) {
        s.prefill_lock->unlock();
        const double waited = std::chrono::duration<double>(Clock::now() - waited_from).count();
        if (waited >= 0.1)
            logging::info("voice", "[voice] turn {}: waited {:.1f}s for the read-ahead", s.turn,
                          waited);
    } else {
        logging::warn(
            "voice", "[voice] turn {}: read-ahead still running after {}s; sending anyway", s.turn,
            std::chrono::duration_cast<std::chrono::seconds>(s.runner->waits.prefill).count());
    }

    if (s.cloud) {
        // The join makes the two results above readable without a lock.
        keepalive.join();
        if (!keepalive_ran) {
            report_voice_error(s.app, keepalive_error.value_or("WS ping task: the task failed"));
            return TurnEnd::EndSession;
        }
        if (keepalive_error) {
            report_voice_error(s.app, "Cartesia WS: " + *keepalive_error);
            s.params.history.pop_back();
            emit_voice_state(s.app, "listening");
            return TurnEnd::Next;
        }
    }

    // The reply is spoken as it comes; its playback has finished when these return.
    std::string reply;
    // Declared after timing and reply, so on any way out the threads are joined before the objects
    // they refer to are destroyed.
    SpeechThreads speech;
    const ReplyOutcome outcome = s.cloud ? cloud_reply(s, messages, timing, speech, reply)
                                         : local_reply(s, messages, timing, speech, reply);
    if (outcome == ReplyOutcome::ModelFailed) {
        // Takes back the learner's message pushed above, so the next request does not carry a
        // question without an answer.
        if (!s.params.history.empty()) s.params.history.pop_back();
        speech.join();
        emit_voice_state(s.app, "listening");
        return TurnEnd::Next;
    }
    // Done before the join, so the reply's text appears while its audio may still be playing. A
    // blank reply sends no "speaking" event, and the learner's message is removed.
    if (push_assistant_message(s.params.history, reply)) {
        emit_voice_state(s.app, "speaking", transcript, reply);
    }
    speech.join();
    // Logged after the join because the playback thread holds a reference to timing until then.
    logging::info("voice", timing.line(s.turn));
    if (st.stop_requested.load()) return TurnEnd::EndSession;
    if (st.interrupt.load())
        logging::info("voice", fmt::format("[voice] turn {}: reply interrupted", s.turn));
    emit_voice_state(s.app, "listening");
    return TurnEnd::Next;
}

void run_voice_session(Session s) {
    if (!set_up(s)) {
        // The running flag has to be cleared on this path too, or later starts would be refused as
        // already active. The failure itself was reported in set_up.
        s.state->running.store(false);
        return;
    }
    emit_voice_state(s.app, "listening");
    while (!s.state->stop_requested.load()) {
        if (run_turn(s) == TurnEnd::EndSession) break;
    }
    if (s.cloud) close_cloud_voice(*s.cloud);
    // Cleared before "idle" is announced, so a listener that starts a new session on that event is
    // not turned away.
    s.state->running.store(false);
    emit_voice_state(s.app, "idle");
}

}  // namespace

// Values are silence frames of 30 ms: "quick" is 0.9 s, "patient" about 2.5 s, and a missing or
// unknown setting 1.5 s.
std::uint8_t silence_frames_for(const std::optional<std::string>& end_of_turn) {
    if (end_of_turn == "quick") return 30;
    if (end_of_turn == "patient") return 83;
    return 50;
}

VoiceSessionParams normalize_session_args(VoiceSessionArgs a) {
    VoiceSessionParams p;
    p.system_prompt = std::move(a.system_prompt);
    p.history = llm::chat_messages_from_pairs(std::move(a.initial_messages));
    p.max_tokens = a.max_tokens.value_or(256);
    p.voice_index = a.voice_index.value_or(0);
    p.speed = clamp_finite(a.speed, 1.0f, 0.5f, 2.0f);
    p.volume = clamp_finite(a.volume, 1.0f, 0.1f, 3.0f);
    p.cloud_voice = a.tts_engine == "cartesia";
    p.cartesia_voice_id = tts::cartesia_voice_id(a.cartesia_voice_id);
    p.stream_llm = a.stream_llm.value_or(false);
    // A missing delay becomes 200; 20 is raised to 50 and 5000 lowered to 1000.
    p.buffer_delay_ms = std::clamp<std::uint32_t>(a.buffer_delay_ms.value_or(200), 50, 1000);
    p.save_turns = a.save_turns.value_or(false);
    p.access_token = std::move(a.access_token);
    p.silence_frames = silence_frames_for(a.end_of_turn);
    // Derived from the speed already limited above, then narrowed to the cloud's range: a request
    // for 3.0 becomes 2.0 locally and 1.5 in the cloud.
    p.cloud_speed = sent_when_not_one(std::clamp(p.speed, 0.6f, 1.5f));
    p.cloud_volume = sent_when_not_one(std::clamp(p.volume, 0.5f, 2.0f));
    return p;
}

// Destroying a std::thread that is still joinable terminates the program, and the worker uses this
// object, so it has to end first.
VoiceSessionRunner::~VoiceSessionRunner() { join(); }

void VoiceSessionRunner::launch(std::move_only_function<void()> body) {
    // Has to come before the lock is taken: an earlier worker needs the same lock to mark itself
    // finished, and joining it while holding the lock would deadlock. A start right after a
    // session's end may wait here briefly.
    join();
    std::lock_guard<std::mutex> guard(lock);
    finished = false;
    worker = std::thread([this, body = std::move(body)]() mutable {
        body();
        {
            std::lock_guard<std::mutex> g(lock);
            finished = true;
        }
        cv.notify_all();
    });
}

// streamed_reply passes the signal before its request and null afterwards, so a late cancel finds
// nothing to raise.
void VoiceSessionRunner::set_stream(std::shared_ptr<AbortSignal> flag) {
    std::lock_guard<std::mutex> guard(lock);
    stream = std::move(flag);
}

void VoiceSessionRunner::cancel_stream() {
    std::shared_ptr<AbortSignal> flag;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Copying the pointer keeps the signal alive after the lock is released, even if the reply
        // ends and clears it meanwhile.
        flag = stream;
    }
    if (flag) flag->raise();
}

// Returns the state of finished when the limit runs out, so false means the worker is still busy.
// It does not join the thread.
bool VoiceSessionRunner::wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock);
    return cv.wait_for(guard, limit, [&] { return finished; });
}

void VoiceSessionRunner::join() {
    std::thread t;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The handle is moved out under the lock and joined outside it, since the worker takes the
        // lock on its way out. A second caller finds an empty handle and returns at once.
        t = std::move(worker);
    }
    if (t.joinable()) t.join();
}

Result<void> voice_session_start(App& app, VoiceSessionArgs args) {
    auto state = app.states().shared<VoiceChatState>();
    auto runner = app.states().shared<VoiceSessionRunner>();
    // The exchange tests and claims in one step, so of two simultaneous starts one is refused.
    // Having claimed the flag, a failing return below must give it back.
    if (state->running.exchange(true)) return fail(std::string(kSessionAlreadyActive));
    state->stop_requested.store(false);
    state->end_turn_now.store(false);

    Session s{app, state, runner, normalize_session_args(std::move(args))};
    if (s.params.save_turns) {
        const fs::path data = app_data_dir();
        if (!data.empty()) s.turn_recordings_dir = data / "recordings";
    }
    if (s.params.cloud_voice) {
        s.use_proxy_token = cloud::proxy_configured();
        // The static key is looked up just when no proxy is configured; with neither, the start
        // fails before a thread is launched.
        if (!s.use_proxy_token) s.static_key = tts::cartesia_api_key();
        if (!s.use_proxy_token && !s.static_key) {
            state->running.store(false);
            return fail(std::string(kCloudAuthNotSet));
        }
    }
    // Cleared after the checks above, so a refused start leaves the previous session's recordings
    // available for saving.
    for (auto* track : {&state->user_track, &state->ai_track, &state->combined_track}) {
        std::lock_guard<std::mutex> guard(track->lock);
        track->samples.clear();
    }
    // Loading models and connecting happen on the worker. Success here means the session was
    // launched; set-up errors arrive through report_voice_error.
    runner->launch([s = std::move(s)]() mutable { run_voice_session(std::move(s)); });
    return {};
}

void stop_voice_session_at_exit(App& app) {
    // try_get rather than shared, and a return when either object is absent, because exiting
    // without a session leaves nothing to stop.
    auto state = app.states().try_get<VoiceChatState>();
    auto runner = app.states().try_get<VoiceSessionRunner>();
    if (!state || !runner) return;
    // The flags go up before the stream is cancelled: streamed_reply depends on that order to
    // notice a stop while it registers its signal.
    state->stop_requested.store(true);
    state->interrupt.store(true);
    runner->cancel_stream();
    if (!runner->wait_finished(std::chrono::seconds(2))) {
        logging::warn("voice", "[voice] the session is still ending after 2 s; waiting for it");
    }
    // The two seconds above decide just whether a warning is logged; this join waits without a
    // limit, so the worker is gone before shutdown continues.
    runner->join();
}

}  // namespace vellumora::voice
