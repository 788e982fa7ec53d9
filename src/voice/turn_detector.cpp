/*
 * Reduces incoming audio to 480-sample frames and lets one detector decide where the learner's
 * speech begins and ends. Both capture loops work alike: they check the flags, gather a frame,
 * pass it through handle_frame to the detector, and let finish() trim and hand over the utterance.
 * They differ in their source, a device stream feeding a channel or a locked queue in the shared
 * state. The detector belongs to one capture and takes no lock. Levels leave through a separate
 * channel, which voice_level_thread drains and turns into events.
 */
#include "voice/turn_detector.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "speech/capture_audio.hpp"

namespace vellumora::voice {

// An empty frame counts as silence, which also avoids dividing zero by zero.
float frame_rms(std::span<const float> frame) {
    if (frame.empty()) return 0.0f;
    double sum = 0;
    for (float v : frame) sum += static_cast<double>(v) * v;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(frame.size())));
}

// An RMS of 0.05 reads as 0.4; from 0.125 upwards the meter stays at 1.
float frame_level(std::span<const float> frame) { return std::min(8.0f * frame_rms(frame), 1.0f); }

// Holds the latest five frames (150 ms), oldest first, so the utterance can begin before the point
// of detection.
void TurnDetector::add_pre_roll(std::span<const float> frame) {
    if (pre_roll.size() >= kPreRollFrames) pre_roll.pop_front();
    pre_roll.emplace_back(frame.begin(), frame.end());
}

// Two thresholds keep the state steady: a level from 0.004 up to 0.008 neither adds to the loud
// count nor clears it, but once speech has started it does restart the silence count. A frame goes
// either to the pre-roll or to the speech, never both.
FrameVerdict TurnDetector::push_frame(std::span<const float> frame) {
    ++frames_seen;
    const float r = frame_rms(frame);
    // Counts frames heard before speech too. While nothing has been said the limit ends nothing,
    // and the capture goes on waiting.
    const bool over_limit = frames_seen >= kMaxTurnFrames;
    FrameVerdict verdict = FrameVerdict::Continue;
    if (r >= kLoudRms) {
        ++loud_run;
        silent_run = 0;
        if (!speech_started && loud_run >= kLoudFramesToStart) {
            speech_started = true;
            // The loud frames that led here are in the pre-roll, so their sound is kept. The
            // current frame is not, and is appended below: with a full pre-roll the speech opens
            // with 5 + 1 frames, 180 ms.
            for (const auto& f : pre_roll) speech.insert(speech.end(), f.begin(), f.end());
            pre_roll.clear();
            verdict = FrameVerdict::SpeechStarted;
        }
        if (speech_started) {
            speech.insert(speech.end(), frame.begin(), frame.end());
            if (over_limit) verdict = FrameVerdict::TurnEnded;
        } else {
            add_pre_roll(frame);
        }
    } else if (r < kSilentRms) {
        if (!speech_started) {
            add_pre_roll(frame);
            // A silent frame breaks the loud run, so a short click followed by quiet does not open
            // a turn.
            loud_run = 0;
        } else {
            ++silent_run;
            speech.insert(speech.end(), frame.begin(), frame.end());
            // With silence_frames at 20, the twentieth silent frame in a row, 600 ms, ends the
            // turn.
            if (silent_run >= silence_frames) return FrameVerdict::TurnEnded;
            loud_run = 0;
            if (over_limit) verdict = FrameVerdict::TurnEnded;
        }
    } else {
        if (!speech_started) {
            add_pre_roll(frame);
        } else {
            silent_run = 0;
            speech.insert(speech.end(), frame.begin(), frame.end());
            if (over_limit) verdict = FrameVerdict::TurnEnded;
        }
    }
    if (verdict != FrameVerdict::TurnEnded && over_limit && !speech.empty()) {
        verdict = FrameVerdict::TurnEnded;
    }
    return verdict;
}

Result<std::vector<float>> TurnDetector::finish() {
    if (speech.empty()) return fail(std::string("No speech detected"));
    // After 20 trailing silent frames, 13 × 480 = 6240 samples are cut and 210 ms of silence
    // remains.
    if (silent_run >= kKeptSilentFrames) {
        const std::size_t cut =
            static_cast<std::size_t>(silent_run - kKeptSilentFrames) * kTurnFrame;
        speech.resize(speech.size() - std::min(cut, speech.size()));
    }
    // Moves the samples out, so call this once, when the detector has no more frames to take.
    return std::move(speech);
}

namespace {

// One frame through the meter and the detector; true when the turn has ended.
bool handle_frame(TurnDetector& detector, std::span<const float> frame, CaptureHooks& hooks) {
    if (hooks.levels) hooks.levels->try_send(frame_level(frame));
    const auto verdict = detector.push_frame(frame);
    if (verdict == FrameVerdict::SpeechStarted && hooks.speech_started) {
        // Emptied before it is called, so the hook cannot fire a second time.
        auto fire = std::move(hooks.speech_started);
        hooks.speech_started = nullptr;
        fire();
    }
    return verdict == FrameVerdict::TurnEnded;
}

// Averages each group of channels; an incomplete last group is dropped, so five stereo samples
// give two. Zero channels count as one, or the loop would never advance.
std::vector<float> mix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    const std::size_t c = std::max<std::uint16_t>(channels, 1);
    std::vector<float> out;
    out.reserve(interleaved.size() / c + 1);
    for (std::size_t at = 0; at + c <= interleaved.size(); at += c) {
        float sum = 0;
        for (std::size_t i = 0; i < c; ++i) sum += interleaved[at + i];
        out.push_back(sum / static_cast<float>(c));
    }
    return out;
}

}  // namespace

Result<std::vector<float>> run_capture_stream(platform::AudioInput& input,
                                              const std::atomic<bool>& stop_requested,
                                              std::atomic<bool>& end_turn_now, CaptureHooks hooks,
                                              std::uint32_t silence_frames) {
    if (!input.has_default_device()) return fail(std::string("No audio input device"));
    auto config = input.default_config();
    if (!config) return fail("Input config: " + config.error().text());
    const std::uint16_t channels = config->channels;
    const std::uint32_t rate = config->sample_rate;

    // The callback shares ownership of the channel, which therefore lives as long as the callback
    // may use it.
    auto chunks = std::make_shared<Channel<std::vector<float>>>(kChunkChannelSize);
    auto stream = input.build_stream(
        *config,
        [chunks, channels](std::span<const float> interleaved) {
            chunks->try_send(mix_to_mono(interleaved, channels));
        },
        [](const std::string& text) { logging::diag("[voice] audio input error: " + text); });
    if (!stream) return fail("Build input stream: " + stream.error().text());
    if (auto started = (*stream)->start(); !started) {
        return fail("Start recording: " + started.error().text());
    }
    // Stops the stream on every way out from here, before the stream itself is destroyed.
    struct StopStream {
        platform::AudioInputStream& s;
        ~StopStream() { s.stop(); }
    } stop_on_exit{**stream};

    TurnDetector detector(silence_frames);
    std::vector<float> pending;
    std::vector<float> chunk;
    while (true) {
        if (stop_requested.load()) return fail(std::string(kAborted));
        if (end_turn_now.load()) {
            // Lowered once seen, otherwise the next turn would end at once.
            end_turn_now.store(false);
            break;
        }
        const auto got = chunks->receive_for(std::chrono::milliseconds(100), chunk);
        if (got == Received::Timeout) continue;
        if (got == Received::Closed) break;
        if (rate != 16000 && !chunk.empty()) {
            auto converted = speech::resample_capture_16k(chunk, rate, 16000);
            pending.insert(pending.end(), converted.begin(), converted.end());
        } else {
            pending.insert(pending.end(), chunk.begin(), chunk.end());
        }
        std::size_t at = 0;
        bool ended = false;
        // Chunks need not match frames: 1000 pending samples give two frames, and the 40 left over
        // wait for the next chunk.
        while (pending.size() - at >= kTurnFrame) {
            ended = handle_frame(detector, std::span<const float>(pending).subspan(at, kTurnFrame),
                                 hooks);
            at += kTurnFrame;
            if (ended) break;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        if (ended) break;
    }
    return detector.finish();
}

Result<std::vector<float>> run_frame_capture(VoiceChatState& state, CaptureHooks hooks,
                                             std::uint32_t silence_frames) {
    {
        std::lock_guard<std::mutex> guard(state.capture_lock);
        state.capture.samples.clear();
    }
    TurnDetector detector(silence_frames);
    std::vector<float> frame(kTurnFrame);
    while (true) {
        if (state.stop_requested.load()) return fail(std::string(kAborted));
        if (state.end_turn_now.load()) {
            state.end_turn_now.store(false);
            break;
        }
        {
            std::unique_lock<std::mutex> guard(state.capture_lock);
            auto& queued = state.capture.samples;
            if (queued.size() < kTurnFrame) {
                // Releases the queue before sleeping so that more frames can be pushed meanwhile.
                guard.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The frame is copied out under the lock; detection and hooks run after it is
            // released.
            std::copy_n(queued.begin(), kTurnFrame, frame.begin());
            queued.erase(queued.begin(), queued.begin() + kTurnFrame);
        }
        if (handle_frame(detector, frame, hooks)) break;
    }
    return detector.finish();
}

void voice_level_thread(App& app, Channel<float>& levels) {
    float level = 0;
    while (true) {
        const auto got = levels.receive_for(std::chrono::milliseconds(200), level);
        if (got == Received::Closed) return;
        // A quiet spell is not the end; the thread leaves only when the channel is closed.
        if (got == Received::Timeout) continue;
        OrderedJson payload = OrderedJson::object();
        payload["side"] = "user";
        payload["level"] = f32_for_json(level);
        if (auto text = dump_compact(payload)) app.emit_raw("voice:level", std::move(*text));
    }
}

}  // namespace vellumora::voice
