/*
 * Listens to pushed microphone samples, cuts them into utterances and emits the recognised text of
 * each. push_instant_shadow_frame resamples to 16 kHz and fills a shared buffer; a detached worker
 * takes fixed frames from it, feeds the UtteranceSegmenter and transcribes what that returns. The
 * active flag admits one session at a time, and the stop flag asks the worker to end. The worker
 * reports its phases as events and clears active itself, so a stopped session stays active until
 * the worker has finished.
 */
#include "practice/instant_shadow.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "language/content_lang.hpp"
#include "llm/config.hpp"
#include "speech/capture_audio.hpp"
#include "speech/speech_state.hpp"
#include "speech/stt.hpp"
#include "speech/whisper_models.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::practice {
namespace {

// Samples in one frame: 30 ms at 16 kHz. The frame counts below are in this unit, so 5 frames are
// 150 ms, 7 are 210 ms and 40 are 1.2 s.
constexpr std::size_t kFrame = 480;
// Root-mean-square levels. The band between the two thresholds neither counts as voiced nor as
// quiet, so a level hovering near one value does not flip the state with each frame.
constexpr float kVoiced = 0.008f;
constexpr float kQuiet = 0.004f;
constexpr std::size_t kStartFrames = 5;
constexpr std::size_t kPreRollFrames = 5;
constexpr std::size_t kEndQuietFrames = 40;
constexpr std::size_t kKeptQuietFrames = 7;
constexpr std::size_t kMaxSpeechFrames = 999;
constexpr auto kPoll = std::chrono::milliseconds(5);
// 350 ms at 16 kHz, compared with the length left after take() has cut the trailing quiet.
constexpr std::size_t kMinUtteranceSamples = 5'600;

constexpr const char* kStateEvent = "instant-shadow:state";
constexpr const char* kUtteranceEvent = "instant-shadow:utterance";
constexpr const char* kErrorEvent = "instant-shadow:error";

float frame_level(std::span<const float> frame) {
    float sum = 0;
    for (const float s : frame) sum += s * s;
    return std::sqrt(sum / static_cast<float>(frame.size()));
}

void emit_one(App& app, const char* event, const char* key, const std::string& value) {
    OrderedJson j = OrderedJson::object();
    j[key] = value;
    app.emit_raw(event, j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

void emit_phase(App& app, const char* phase) { emit_one(app, kStateEvent, "phase", phase); }

struct Session {
    std::string model;
    std::string language;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<FrameBuffer> frames;
};

void run_instant_shadow(App& app, const Session& s) {
    auto& stt = app.state<speech::SttState>();
    // Holding the shared pointer keeps the backend alive for the whole session, whatever happens
    // to the cached one.
    std::shared_ptr<const speech::SttBackend> backend = stt.stt_backend(s.model);
    if (!backend) {
        auto built = speech::init_stt_backend(stt.engine(), s.model, speech::find_whisper_cli());
        if (!built) {
            emit_one(app, kErrorEvent, "message", built.error().text());
            return;
        }
        // A voice session may have cached one for this model meanwhile: share that one.
        backend = stt.stt_backend(s.model);
        if (!backend) {
            backend = std::make_shared<const speech::SttBackend>(std::move(*built));
            stt.store_backend(backend);
        }
    }
    emit_phase(app, "listening");
    UtteranceSegmenter segmenter;
    std::vector<float> frame(kFrame);
    // The flag is read once per pass, so a stop during a transcription takes effect after its
    // events are sent. Speech not yet ended by the segmenter is dropped.
    while (!s.stop->load()) {
        {
            std::unique_lock guard(s.frames->lock);
            if (s.frames->samples.size() < kFrame) {
                // Unlocked before sleeping, so the capture side can add samples meanwhile.
                guard.unlock();
                std::this_thread::sleep_for(kPoll);
                continue;
            }
            auto& q = s.frames->samples;
            std::copy(q.begin(), q.begin() + kFrame, frame.begin());
            q.erase(q.begin(), q.begin() + kFrame);
        }
        auto answer = segmenter.push(frame);
        if (answer.started) emit_phase(app, "speaking");
        if (!answer.utterance) continue;
        if (answer.utterance->size() < kMinUtteranceSamples) {
            emit_phase(app, "listening");  // too short to be worth recognising
            continue;
        }
        emit_phase(app, "transcribing");
        auto text = speech::transcribe_pcm(*backend, *answer.utterance, s.language);
        // A recognition error ends the session instead of moving on to the next utterance; the
        // thread body then sends "idle".
        if (!text) {
            emit_one(app, kErrorEvent, "message", text.error().text());
            return;
        }
        const auto trimmed = trim_unicode(*text);
        if (!trimmed.empty()) emit_one(app, kUtteranceEvent, "text", trimmed);
        emit_phase(app, "listening");
    }
}

}  // namespace

void UtteranceSegmenter::pre_roll_push(std::span<const float> frame) {
    if (pre_roll.size() >= kPreRollFrames) pre_roll.pop_front();
    pre_roll.emplace_back(frame.begin(), frame.end());
}

std::vector<float> UtteranceSegmenter::take() {
    std::vector<float> out = std::move(speech);
    if (quiet > kKeptQuietFrames) {
        // When 40 quiet frames ended the speech, 33 of them (15,840 samples) are cut and 7 remain
        // as a short tail. At 7 or fewer nothing is cut.
        const std::size_t cut = std::min(out.size(), (quiet - kKeptQuietFrames) * kFrame);
        out.resize(out.size() - cut);
    }
    *this = UtteranceSegmenter{};
    return out;
}

// Takes one frame and answers with started on the frame that begins speech, or with the samples on
// the frame that ends it. Frames before the start are kept in a short pre-roll.
UtteranceSegmenter::Answer UtteranceSegmenter::push(std::span<const float> frame) {
    // Counted before the start is detected below, so the starting frame itself is not included.
    if (in_speech) ++frames_in_speech;
    const float level = frame_level(frame);
    const auto append = [&] { speech.insert(speech.end(), frame.begin(), frame.end()); };
    Answer answer;
    if (level >= kVoiced) {
        ++voiced;
        quiet = 0;
        // The first four voiced frames go to the pre-roll and the fifth starts the speech. They
        // need not be adjacent: middle-level frames between them leave the count alone, and a
        // quiet one resets it.
        if (!in_speech && voiced < kStartFrames) {
            pre_roll_push(frame);
        } else if (!in_speech) {
            in_speech = true;
            // The pre-roll goes in ahead of the current frame, otherwise the opening sounds that
            // led to the detection would be missing.
            for (const auto& f : pre_roll) speech.insert(speech.end(), f.begin(), f.end());
            pre_roll.clear();
            append();
            answer.started = true;
        } else {
            append();
        }
    } else if (level >= kQuiet) {
        if (in_speech) {
            // A middle level prolongs speech that is under way, so a soft syllable restarts the
            // wait for silence, but it cannot start speech.
            quiet = 0;
            append();
        } else {
            pre_roll_push(frame);
        }
    } else {
        if (in_speech) {
            append();
            if (++quiet >= kEndQuietFrames) return Answer{false, take()};
        } else {
            pre_roll_push(frame);
        }
        voiced = 0;
    }
    // Ends unbroken speech on the 1000th frame after the starting one, about 30 seconds, so the
    // samples cannot grow without limit.
    if (in_speech && frames_in_speech > kMaxSpeechFrames) return Answer{false, take()};
    return answer;
}

Result<void> instant_shadow_start(App& app, voice::VoiceChatState& voice, AppState& state,
                                  std::optional<std::int64_t> video_id) {
    auto& shadow = app.state<InstantShadowState>();
    if (voice.running.load()) return fail("voice_chat_active");
    // The exchange tests and claims in one step, so of two simultaneous starts just one goes on.
    // From here on, each failure return has to release the flag.
    if (shadow.active->exchange(true)) return fail("already_active");
    const std::string lang = video_id ? language::study_lang_for_media(state.db, *video_id)
                                      : language::target_language(state.db);
    auto model = speech::find_whisper_model(app.state<llm::ModelsFolder>(), lang);
    if (!model) {
        shadow.active->store(false);
        return fail(lang == "en" ? "no_whisper_model" : "multilingual-model-missing");
    }
    shadow.stop->store(false);
    {
        std::scoped_lock guard(shadow.frames->lock);
        // Drops samples left by an earlier session, which would otherwise be heard as the start of
        // this one.
        shadow.frames->samples.clear();
    }
    Session session{*model, lang, shadow.stop, shadow.frames};
    auto active = shadow.active;
    auto workers = shadow.workers;
    // Entered before the thread exists, so a waiter cannot find no workers while one is about to
    // run. The catch below undoes it if the thread cannot be created.
    workers->enter();
    try {
        std::thread([&app, session = std::move(session), active, workers] {
            try {
                run_instant_shadow(app, session);
            } catch (const std::exception&) {
                emit_one(app, kErrorEvent, "message", "capture session panicked");
            }
            // The order matters: "idle" goes out before active is released, so it cannot arrive
            // after the first phase of a new session. Leaving comes last because the worker uses
            // app until then.
            emit_phase(app, "idle");
            active->store(false);
            workers->leave();
        }).detach();
    } catch (const std::system_error& e) {
        workers->leave();
        active->store(false);
        return fail(std::string("cannot start instant shadowing: ") + e.what());
    }
    return {};
}

void push_instant_shadow_frame(InstantShadowState& state, std::span<const float> samples,
                               std::uint32_t sample_rate) {
    if (sample_rate == 0 || samples.empty() || !state.active->load()) return;
    // Converted before taking the lock, so the worker is not held up by the resampling.
    const auto converted = speech::resample_capture_16k(samples, sample_rate, 16000);
    std::scoped_lock guard(state.frames->lock);
    // A block that would pass the limit is dropped whole, and the older samples stay.
    if (state.frames->samples.size() + converted.size() > kMaxShadowBufferSamples) return;
    state.frames->samples.insert(state.frames->samples.end(), converted.begin(), converted.end());
}

void stop_instant_shadow(InstantShadowState& state) { state.stop->store(true); }

}  // namespace vellumora::practice
