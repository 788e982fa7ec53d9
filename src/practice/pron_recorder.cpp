/*
 * Records one utterance from the default microphone. The stream's callback queues mono chunks; the
 * run's loop resamples them, cuts them into 30-ms frames and feeds the gate, which collects the
 * speech and says when it is over. The start command claims the running flag, then gives shared
 * handles to a detached thread that reports progress and outcome as events. Stop requests and
 * stream errors are polled between chunks, so neither cuts into a frame.
 */
#include "practice/pron_recorder.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "core/text.hpp"
#include "practice/recordings.hpp"
#include "speech/capture_audio.hpp"
#include "speech/voice_input.hpp"

namespace vellumora::practice {
namespace {

namespace fs = std::filesystem;

// Two levels instead of one: from 0.008 a frame counts as voiced, below 0.004 as quiet, and in
// between it neither adds to the voiced count nor resets it.
constexpr float kVoiced = 0.008f;
constexpr float kQuiet = 0.004f;
constexpr std::size_t kStartFrames = 5;
constexpr std::size_t kPreRollFrames = 5;
constexpr std::size_t kEndQuietFrames = 27;
constexpr std::size_t kMaxFrames = 999;
constexpr auto kPollWait = std::chrono::milliseconds(100);

// Root mean square of the samples: a frame holding 0.005 throughout has level 0.005, between the
// two thresholds. The frame must not be empty, since the sum is divided by its size.
float frame_level(std::span<const float> frame) {
    float sum = 0;
    for (const float s : frame) sum += s * s;
    return std::sqrt(sum / static_cast<float>(frame.size()));
}

OrderedJson status(const char* state) {
    OrderedJson j = OrderedJson::object();
    j["state"] = state;
    return j;
}

// Carries a stream error from the callback to the recording loop; a later error replaces one not
// read yet.
struct ErrorSlot {
    std::mutex lock;
    std::optional<std::string> text;
};

Result<std::string> finish_pron_recording(const fs::path& folder, std::span<const float> samples) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    const auto path = folder / fmt::format("pron_{}.wav", ms);
    TRY(speech::write_wav_16k_mono(samples, path));
    // The path goes out in a JSON event, and JSON text has to be valid UTF-8.
    if (!is_valid_utf8(path.string())) return fail("non-utf8 path");
    return path.string();
}

}  // namespace

void PronFrameGate::pre_roll_push(std::span<const float> frame) {
    if (pre_roll.size() >= kPreRollFrames) pre_roll.pop_front();
    pre_roll.emplace_back(frame.begin(), frame.end());
}

// A start needs five voiced frames with no quiet one among them. One quiet frame and then five
// voiced ones give a recording of six frames, 2,880 samples: the first five wait in the pre-roll,
// and the sixth moves them over before itself, which keeps the samples in time order.
PronFrameGate::Step PronFrameGate::push(std::span<const float> frame) {
    const float level = frame_level(frame);
    Step step = Step::None;
    const auto append = [&] { recorded.insert(recorded.end(), frame.begin(), frame.end()); };
    if (level >= kVoiced) {
        ++voiced;
        if (!speaking && voiced < kStartFrames) {
            pre_roll_push(frame);
        } else if (!speaking) {
            for (const auto& f : pre_roll) recorded.insert(recorded.end(), f.begin(), f.end());
            pre_roll.clear();
            append();
            speaking = true;
            step = Step::Started;
        } else {
            append();
        }
        quiet = 0;
    } else if (level >= kQuiet) {
        // While speaking, a frame between the levels restarts the quiet count, so softly spoken
        // parts do not end the recording.
        if (speaking) {
            append();
            quiet = 0;
        } else {
            pre_roll_push(frame);
        }
    } else {
        // A quiet frame undoes the voiced frames counted so far, so scattered clicks do not add up
        // to a start.
        voiced = 0;
        if (speaking) {
            append();
            if (++quiet >= kEndQuietFrames) return Step::Finished;
        } else {
            pre_roll_push(frame);
        }
    }
    ++frames;
    if (frames > kMaxFrames && !recorded.empty()) return Step::Finished;
    return step;
}

Result<std::optional<std::string>> run_pron_recorder(platform::AudioInput* input,
                                                     const fs::path& folder,
                                                     const std::atomic<bool>& stop,
                                                     const StatusEmitter& emit) {
    if (input == nullptr || !input->has_default_device()) return fail("No default input device");
    auto config = input->default_config();
    if (!config) return fail("Input config: " + config.error().text());
    if (config->channels == 0 || config->sample_rate == 0) {
        return fail("Input config: the device offers no input channels");
    }
    const std::uint16_t channels = config->channels;
    const std::uint32_t rate = config->sample_rate;
    // Both callbacks hold shared handles, so the queue and the error slot live as long as the
    // stream keeps its callbacks.
    auto queue = std::make_shared<speech::ChunkQueue>(64);
    auto errors = std::make_shared<ErrorSlot>();
    auto stream = input->build_stream(
        *config,
        [queue, channels](std::span<const float> interleaved) {
            queue->try_push(speech::mix_to_mono(interleaved, channels));
        },
        [errors](const std::string& text) {
            std::scoped_lock guard(errors->lock);
            errors->text = "audio input error: " + text;
        });
    if (!stream) return fail("Build input stream: " + stream.error().text());
    if (auto started = (*stream)->start(); !started) {
        return fail("Start recording: " + started.error().text());
    }
    emit(status("listening"));

    PronFrameGate gate;
    std::vector<float> pending;
    std::vector<float> chunk;
    bool finished = false;
    bool announced = false;
    while (!finished) {
        if (stop.load()) break;
        {
            std::scoped_lock guard(errors->lock);
            if (errors->text) return fail(*errors->text);
        }
        // The bounded wait lets the loop look at `stop` and the error slot even when the device
        // delivers nothing.
        const auto got = queue->pop_for(kPollWait, chunk);
        if (got == speech::ChunkQueue::Pop::Closed) break;
        if (got == speech::ChunkQueue::Pop::Timeout) continue;
        const auto converted = speech::resample_capture_16k(chunk, rate, 16000);
        pending.insert(pending.end(), converted.begin(), converted.end());
        std::size_t at = 0;
        // Chunks need not match frames: of 1,000 pending samples two frames take 960, and 40 stay
        // for the next chunk.
        while (pending.size() - at >= kFrameSamples) {
            const auto step = gate.push(std::span(pending).subspan(at, kFrameSamples));
            at += kFrameSamples;
            if (!announced && gate.is_speaking()) {
                emit(status("speaking"));
                announced = true;
            }
            if (step == PronFrameGate::Step::Finished) {
                finished = true;
                break;
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // A stop before speech ends here, with frames only in the pre-roll; a stop in mid-speech still
    // saves what was recorded.
    if (gate.recording().empty()) return std::optional<std::string>();
    auto path = TRY(finish_pron_recording(folder, gate.recording()));
    (*stream)->stop();
    return std::optional(std::move(path));
}

Result<void> pron_record_start(App& app) {
    auto& state = app.state<PronRecorderState>();
    // Claimed before `stop` is reset, so a refused second start cannot wipe a stop meant for the
    // running recording. From here each failure has to clear the flag, or later starts would be
    // refused.
    if (!state.running->try_set()) return fail("A pronunciation recording is already in progress");
    state.stop->store(false);
    auto dir = recordings_dir();
    if (!dir) {
        state.running->clear();
        return std::unexpected(dir.error());
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) {
        state.running->clear();
        return fail("create recordings dir: " + ec.message());
    }
    auto input = app.states().shared<platform::AudioInput>();
    auto stop = state.stop;
    auto running = state.running;
    auto workers = state.workers;
    // Counted before the thread exists, so the exit path cannot see zero workers while one is
    // about to start.
    workers->enter();
    try {
        std::thread([&app, input, folder = *dir, stop, running, workers] {
            const StatusEmitter emit = [&app](const OrderedJson& s) {
                app.emit_raw(kPronRecordEvent, s.dump());
            };
            auto outcome = run_pron_recorder(input.get(), folder, *stop, emit);
            // Cleared before the outcome is emitted, so a page that starts again on that event is
            // not refused.
            running->clear();
            if (!outcome) {
                std::fprintf(stderr, "[pron] recording error: %s\n", outcome.error().text().c_str());
                OrderedJson e = status("error");
                e["message"] = outcome.error().text();
                emit(e);
            } else if (*outcome) {
                OrderedJson saved = status("saved");
                saved["path"] = **outcome;
                emit(saved);
            } else {
                emit(status("cancelled"));
            }
            // Comes last: the events above use `app` by reference, and the exit path waits for
            // this count.
            workers->leave();
        }).detach();
    } catch (const std::system_error& e) {
        workers->leave();
        running->clear();
        return fail(std::string("cannot start the recorder: ") + e.what());
    }
    return {};
}

// Only asks: the loop sees the flag on a later turn, and the next start resets it.
void pron_record_stop(PronRecorderState& state) { state.stop->store(true); }

}  // namespace vellumora::practice
