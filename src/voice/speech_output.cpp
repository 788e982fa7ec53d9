/*
 * Speaks one reply through a chain of stages and records it. voice_tts_thread turns sentences into
 * sample blocks, play_reply moves the blocks into the speaker's queue, and the device callback
 * drains that queue. Closing the block channel marks the end of the reply, while the shared
 * interrupt flag is checked at each stage. Afterwards voice_playback_thread brings the audio to 16
 * kHz and adds it to the conversation's tracks. The page follows along through "voice:state" and
 * "voice:level" events.
 */
#include "voice/speech_output.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "core/json.hpp"
#include "core/json_fields.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "speech/capture_audio.hpp"
#include "tts/tts_preprocess.hpp"

namespace vellumora::voice {
namespace {

constexpr std::size_t kTrackGap = 8000;  // 0.5 s at 16 kHz after every turn
// Also bounds how long play_reply waits before it looks at the interrupt flag again.
constexpr auto kPollStep = std::chrono::milliseconds(10);
// Matches the windowMs of 50 that emit_ai_level reports; change both together.
constexpr auto kLevelEvery = std::chrono::milliseconds(50);
constexpr auto kPlayOut = std::chrono::milliseconds(80);

// A payload that cannot be turned into text is dropped without an event.
void emit_ordered(App& app, std::string_view event, const OrderedJson& payload) {
    if (auto text = dump_compact(payload)) app.emit_raw(event, std::move(*text));
}

}  // namespace

std::string TurnTiming::line(std::uint64_t turn) const {
    std::lock_guard<std::mutex> guard(lock);
    // Times are relative to the end of the turn: a transcript ready 0.6 s later shows as "+0.60
    // s", and a step that has not happened shows as a dash.
    auto mark = [&](const std::optional<Clock::time_point>& at) -> std::string {
        if (!at) return "\u2014";
        return fmt::format("+{:.2f} s", std::chrono::duration<double>(*at - turn_end).count());
    };
    std::string out =
        fmt::format("[voice] turn {}: transcript {}, first sentence {}, first audio {}", turn,
                    mark(transcribed_at), mark(first_sentence_at), mark(first_audio_at));
    if (first_audio_at) {
        // The learner fell silent before the turn was declared over, so that silence is added
        // back. First audio at +1.40 s with 0.80 s of silence gives 2.20 s.
        const double heard =
            std::chrono::duration<double>(*first_audio_at - turn_end).count() + silence.count();
        out += fmt::format(
            " (heard {:.2f} s after the learner stopped, counting {:.2f} s end-of-turn silence)",
            heard, silence.count());
    }
    return out;
}

// Ramps the first and last 5 ms linearly from and to zero, which avoids clicks where the clip
// meets silence. At 16 kHz that is 80 samples, with sample 40 at half gain. The cap of half the
// length keeps the ramps from overlapping: 100 samples get 50 each. Clips of one sample or none
// are left alone.
void fade_edges(std::vector<float>& samples, std::uint32_t rate) {
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(rate * 0.005), samples.size() / 2);
    if (n == 0) return;
    const std::size_t len = samples.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float gain = static_cast<float>(i) / static_cast<float>(n);
        samples[i] *= gain;
        samples[len - 1 - i] *= gain;
    }
}

void emit_voice_state(App& app, std::string_view state,
                      const std::optional<std::string>& transcript,
                      const std::optional<std::string>& response,
                      const std::optional<std::string>& user_audio_path) {
    OrderedJson payload = OrderedJson::object();
    payload["state"] = std::string(state);
    payload["transcript"] = or_null(transcript);
    payload["response"] = or_null(response);
    payload["error"] = nullptr;
    // Unlike the other fields, which are sent as null when empty, this key is left out when there
    // is no path.
    if (user_audio_path) payload["userAudioPath"] = *user_audio_path;
    emit_ordered(app, "voice:state", payload);
}

void report_voice_error(App& app, const std::string& error) {
    OrderedJson payload = OrderedJson::object();
    payload["state"] = "error";
    payload["transcript"] = nullptr;
    payload["response"] = nullptr;
    // JSON text has to be valid UTF-8, so the message is converted before it goes in.
    payload["error"] = to_valid_utf8(error);
    emit_ordered(app, "voice:state", payload);
}

// No level sends an empty envelope, which voice_playback_thread uses once playback is over.
// Otherwise the level is scaled up and capped: 0.1 becomes 0.6, and 0.2 becomes 1.
void emit_ai_level(App& app, std::optional<float> level) {
    OrderedJson payload = OrderedJson::object();
    payload["side"] = "ai";
    payload["envelope"] = OrderedJson::array();
    if (level) payload["envelope"].push_back(f32_for_json(std::min(6.0f * *level, 1.0f)));
    payload["windowMs"] = 50;
    emit_ordered(app, "voice:level", payload);
}

Result<std::vector<float>> tts_worker_speak(KokoroEngine& engine, const std::string& text,
                                            float speed) {
    // Held for the whole synthesis, so callers sharing the engine take turns and may wait for a
    // full sentence.
    std::lock_guard<std::mutex> guard(engine.lock);
    return tts::kokoro_synthesize(engine.model, text, speed);
}

void voice_tts_thread(Channel<std::string>& sentences, Channel<std::vector<float>>& blocks,
                      KokoroEngine& engine, float speed, float volume,
                      const std::atomic<bool>& interrupt) {
    // Closes the block channel on every way out. The player takes that as the end of the reply and
    // would otherwise keep polling until interrupted.
    CloseOnExit<std::vector<float>> end_marker(&blocks);
    std::string sentence;
    while (sentences.receive(sentence) == Received::Item) {
        // Checked between sentences only; a synthesis already under way runs to its end.
        if (interrupt.load()) return;
        const std::string text = tts::preprocess_for_tts(sentence);
        if (text.empty()) continue;
        auto samples = tts_worker_speak(engine, text, speed);
        // One failed sentence is logged and skipped, so the rest of the reply is still spoken.
        if (!samples) {
            logging::diag("[tts] " + samples.error().text());
            continue;
        }
        // A volume within 0.01 of 1 leaves the samples untouched. Louder settings are clamped: 0.5
        // at volume 3 would be 1.5 and becomes 1.
        if (std::abs(volume - 1.0f) > 0.01f) {
            for (float& v : *samples) v = std::clamp(v * volume, -1.0f, 1.0f);
        }
        blocks.try_send(std::move(*samples));
    }
}

// Opens the default device and starts its stream. The callback keeps a raw pointer to the Speaker
// and a reference to interrupt, so both must outlive the stream. The Speaker lives on the heap so
// that its address stays the same when ownership passes to the caller.
Result<std::unique_ptr<Speaker>> open_playback_stream(platform::AudioOutput& output,
                                                      const std::atomic<bool>& interrupt) {
    if (!output.has_default_device()) return fail(std::string("No audio output device"));
    auto config = output.default_config();
    if (!config) return fail("Output config: " + config.error().text());
    // At least 1, because the callback divides by it.
    const std::size_t channels = std::max<std::uint16_t>(config->channels, 1);
    const std::uint32_t rate = config->sample_rate;

    auto speaker = std::make_unique<Speaker>();
    speaker->queue.device_rate = rate;
    // Counted in queue entries at the device's rate. The queue holds one mono sample per frame, so
    // the channel count does not enter into it.
    speaker->queue.start_threshold =
        static_cast<std::size_t>(kStartAfterSeconds * static_cast<float>(rate));
    speaker->rebuffer_threshold =
        static_cast<std::size_t>(kRebufferAfterSeconds * static_cast<float>(rate));
    Speaker* s = speaker.get();
    // Called by the audio output whenever it needs samples. An interrupt empties the queue and
    // plays silence. While the queue is not primed it also plays silence but leaves the queue
    // alone, so that a cushion can build up.
    auto stream = output.build_stream(*config, [s, channels, &interrupt](std::span<float> buffer) {
        const bool stopped = interrupt.load();
        const bool primed = s->queue.primed.load();
        // Rounded up so that a partial last frame is filled too: 5 values on 2 channels make 3
        // frames. The bounds test in the inner loop stops the last one at the buffer's end.
        const std::size_t frames = (buffer.size() + channels - 1) / channels;
        std::size_t filled = 0;
        {
            std::lock_guard<std::mutex> guard(s->queue.queue_lock);
            auto& q = s->queue.queue;
            if (stopped) q.clear();
            if (!stopped && primed) {
                for (std::size_t f = 0; f < frames; ++f) {
                    // Stays silent when the queue is empty. Only real samples raise filled, so
                    // filled below frames means the queue ran dry.
                    float v = 0.0f;
                    if (!q.empty()) {
                        v = q.front();
                        q.pop_front();
                        ++filled;
                    }
                    for (std::size_t c = 0; c < channels && f * channels + c < buffer.size(); ++c) {
                        buffer[f * channels + c] = v;
                    }
                }
            } else {
                std::fill(buffer.begin(), buffer.end(), 0.0f);
            }
        }
        if (filled > 0) s->started.store(true);
        if (!stopped && primed && s->rebuffer_threshold && filled < frames) {
            // Ran dry while more may come: wait for a cushion again, unless the input has ended.
            if (s->queue.primed.load() && !s->input_ended.load()) {
                {
                    std::lock_guard<std::mutex> guard(s->queue.queue_lock);
                    // Later pauses wait for the rebuffer cushion instead of the initial one. It is
                    // set before primed is cleared, so the new value is in place once the queue
                    // shows as unprimed.
                    s->queue.start_threshold = *s->rebuffer_threshold;
                }
                s->queue.primed.store(false);
            }
            // Covers the input ending between the check above and the clearing of primed.
            // play_reply sets input_ended first and primed second, so either its write or this one
            // comes last. Without this the remaining samples could stay queued and the reply would
            // not finish.
            if (s->input_ended.load()) s->queue.primed.store(true);
        }
        // The level is the root mean square of the whole buffer, silence included; an empty buffer
        // counts as 0 rather than dividing by zero.
        double sum = 0;
        for (float v : buffer) sum += static_cast<double>(v) * v;
        s->level.store(buffer.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / buffer.size())));
    });
    if (!stream) return fail("Build output stream: " + stream.error().text());
    // If this fails, the local stream is destroyed before the Speaker, being declared later, so
    // the callback's target outlives it.
    if (auto started = (*stream)->start(); !started)
        return fail("Start playback: " + started.error().text());
    speaker->stream = std::move(*stream);
    return speaker;
}

// Returns the samples queued for playback at output_rate, not those actually heard: after an
// interrupt the result still holds whole blocks that were cut short.
Result<std::vector<float>> play_reply(platform::AudioOutput& output,
                                      Channel<std::vector<float>>& blocks,
                                      std::uint32_t output_rate, const std::atomic<bool>& interrupt,
                                      const PlaybackObserver& observer) {
    std::unique_ptr<Speaker> speaker;
    std::vector<float> audio;
    bool reported_start = false;
    bool input_done = false;
    auto level_clock = Clock::now();
    std::vector<float> block;
    while (!interrupt.load()) {
        // A closed channel has nothing left to wait for, so the loop paces itself by sleeping.
        if (input_done) {
            std::this_thread::sleep_for(kPollStep);
        } else {
            const auto got = blocks.receive_for(kPollStep, block);
            if (got == Received::Item && !block.empty()) {
                // The device is opened at the first block with samples, so a reply without audio
                // never touches it.
                if (!speaker) {
                    auto opened = open_playback_stream(output, interrupt);
                    if (!opened) return std::unexpected(opened.error());
                    speaker = std::move(*opened);
                }
                tts::speaker_push_samples(speaker->queue, block, output_rate);
                audio.insert(audio.end(), block.begin(), block.end());
            } else if (got == Received::Closed) {
                if (!speaker) break;
                // Keep this order; the callback's last check relies on it. Setting primed also
                // lets a reply shorter than the starting cushion play at all.
                speaker->input_ended.store(true);
                speaker->queue.primed.store(true);
                input_done = true;
            }
        }
        if (!speaker) continue;
        // Reported once, when the device has taken real samples rather than when they were queued.
        if (!reported_start && speaker->started.load()) {
            reported_start = true;
            if (observer.on_audio_started) observer.on_audio_started();
        }
        if (Clock::now() - level_clock >= kLevelEvery) {
            level_clock = Clock::now();
            if (observer.on_level) observer.on_level(speaker->level.load());
        }
        if (input_done) {
            bool drained = false;
            {
                std::lock_guard<std::mutex> guard(speaker->queue.queue_lock);
                drained = speaker->queue.queue.empty();
            }
            if (drained) {
                // An empty queue means the last samples were handed over, not that they have been
                // heard, so the stream stays open a little longer.
                std::this_thread::sleep_for(kPlayOut);
                break;
            }
        }
    }
    speaker.reset();
    return audio;
}

// Keeps the three tracks aligned in time: each grows by the turn plus the gap, with silence on the
// side that did not speak. A turn of 16000 samples adds 24000 to each, 1.5 s at 16 kHz. The audio
// must already be at that rate.
void record_turn_audio(VoiceChatState& state, std::span<const float> audio, Side side) {
    // Takes the three locks together without risk of deadlock, so no other holder of them sees the
    // tracks at different lengths.
    std::scoped_lock guard(state.user_track.lock, state.ai_track.lock, state.combined_track.lock);
    auto& own = side == Side::Learner ? state.user_track.samples : state.ai_track.samples;
    auto& other = side == Side::Learner ? state.ai_track.samples : state.user_track.samples;
    auto& combined = state.combined_track.samples;
    own.insert(own.end(), audio.begin(), audio.end());
    own.insert(own.end(), kTrackGap, 0.0f);
    combined.insert(combined.end(), audio.begin(), audio.end());
    combined.insert(combined.end(), kTrackGap, 0.0f);
    other.insert(other.end(), audio.size() + kTrackGap, 0.0f);
}

void voice_playback_thread(App& app, platform::AudioOutput& output,
                           Channel<std::vector<float>>& blocks, std::uint32_t output_rate,
                           TurnTiming& timing, VoiceChatState& state) {
    // play_reply calls these on this thread, not from the device callback, so sending events does
    // not hold up the audio.
    PlaybackObserver observer{[&] {
                                  timing.mark_first_audio();
                                  emit_voice_state(app, "speaking");
                              },
                              [&](float level) { emit_ai_level(app, level); }};
    Result<std::vector<float>> played =
        play_reply(output, blocks, output_rate, state.interrupt, observer);
    if (!played) {
        logging::diag("[voice] playback: " + played.error().text());
        // Nobody reads the rest of the reply; let the worker end.
        std::vector<float> rest;
        while (blocks.receive(rest) == Received::Item) {
        }
    }
    // Sent after success, interrupt and failure alike, so the page's level does not stay at its
    // last value.
    emit_ai_level(app, std::nullopt);
    if (!played || played->empty()) return;
    std::vector<float> audio = output_rate == 16000
                                   ? std::move(*played)
                                   : speech::resample_capture_16k(*played, output_rate, 16000);
    // Done after resampling, since the ramp length is worked out for 16 kHz, and before recording,
    // where the gap of silence follows directly.
    fade_edges(audio, 16000);
    record_turn_audio(state, audio, Side::Tutor);
}

}  // namespace vellumora::voice
