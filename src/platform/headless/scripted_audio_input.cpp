#include "platform/headless/scripted_audio_input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/logging.hpp"

namespace vellumora::platform {
namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// A WAV of 16-bit integers or 32-bit floats, channels kept.
Result<AudioScript> read_wav_script(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string b = ss.str();
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        return fail(path.string() + " is not a WAV file");
    }
    AudioScript s;
    std::uint16_t tag = 0;
    std::uint16_t bits = 0;
    bool have_format = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const std::size_t size = le32(b, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = std::min(size, b.size() - body);
        if (id == "fmt " && available >= 16) {
            tag = le16(b, body);
            s.channels = le16(b, body + 2);
            s.sample_rate = le32(b, body + 4);
            bits = le16(b, body + 14);
            have_format = true;
        } else if (id == "data" && have_format) {
            const bool pcm16 = tag == 1 && bits == 16;
            const bool float32 = tag == 3 && bits == 32;
            if ((!pcm16 && !float32) || s.channels == 0 || s.sample_rate == 0) {
                return fail(path.string() + ": only 16-bit or float WAV files are played");
            }
            const std::size_t width = bits / 8;
            for (std::size_t p = body; p + width <= body + available; p += width) {
                if (pcm16) {
                    s.frames.push_back(static_cast<float>(static_cast<std::int16_t>(le16(b, p))) /
                                       32768.0f);
                } else {
                    float f = 0;
                    const std::uint32_t v = le32(b, p);
                    std::memcpy(&f, &v, sizeof f);
                    s.frames.push_back(f);
                }
            }
            s.frames.resize(s.frames.size() - s.frames.size() % s.channels);
            return s;
        }
        if (size > b.size() - body) break;
        at = body + size + (size & 1);
    }
    return fail(path.string() + " has no audio");
}

class ScriptedStream final : public AudioInputStream {
  public:
    ScriptedStream(AudioScript s, AudioDataCallback data, AudioErrorCallback error,
                   std::shared_ptr<std::atomic<int>> running)
        : script(std::move(s)), on_data(std::move(data)), on_error(std::move(error)),
          running_count(std::move(running)) {}
    ~ScriptedStream() override { stop(); }
    ScriptedStream(const ScriptedStream&) = delete;
    ScriptedStream& operator=(const ScriptedStream&) = delete;

    Result<void> start() override {
        if (script.start_error) return fail(*script.start_error);
        if (worker.joinable()) return {};
        ++*running_count;
        worker = std::jthread([this](std::stop_token stop) { play(stop); });
        return {};
    }

    void stop() override {
        if (!worker.joinable()) return;
        worker.request_stop();
        worker.join();
        --*running_count;
    }

  private:
    void play(std::stop_token stop) {
        const std::size_t ch = script.channels;
        const std::size_t per_buffer = script.buffer_frames * ch;
        const auto period = std::chrono::duration<double>(
            static_cast<double>(script.buffer_frames) / script.sample_rate / script.speed);
        std::vector<float> buffer(per_buffer);
        std::size_t at = 0;
        bool reported = false;
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            for (std::size_t i = 0; i < per_buffer; ++i) {
                buffer[i] = at + i < script.frames.size() ? script.frames[at + i] : 0.0f;
            }
            at += per_buffer;
            on_data(buffer);
            if (!reported && script.stream_error && on_error) {
                on_error(*script.stream_error);
                reported = true;
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    AudioScript script;
    AudioDataCallback on_data;
    AudioErrorCallback on_error;
    std::shared_ptr<std::atomic<int>> running_count;
    std::jthread worker;
};

double number(std::string_view text, bool& ok) {
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    ok = ok && end != s.c_str() && *end == '\0';
    return v;
}

}  // namespace

void append_tone(AudioScript& script, double seconds, double frequency, float amplitude,
                 const std::vector<std::uint16_t>& on_channels) {
    const auto n = static_cast<std::size_t>(std::llround(seconds * script.sample_rate));
    for (std::size_t i = 0; i < n; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(
                                        2.0 * std::numbers::pi * frequency * static_cast<double>(i) /
                                        script.sample_rate));
        for (std::uint16_t c = 0; c < script.channels; ++c) {
            const bool on = on_channels.empty() ||
                            std::find(on_channels.begin(), on_channels.end(), c) != on_channels.end();
            script.frames.push_back(on ? v : 0.0f);
        }
    }
}

void append_silence(AudioScript& script, double seconds) {
    const auto n = static_cast<std::size_t>(std::llround(seconds * script.sample_rate));
    script.frames.insert(script.frames.end(), n * script.channels, 0.0f);
}

Result<AudioScript> parse_audio_script(std::string_view text) {
    if (text.starts_with("wav:")) return read_wav_script(std::string(text.substr(4)));
    AudioScript s;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        bool ok = true;
        if (key == "nodevice") {
            s.no_device = true;
        } else if (key == "rate") {
            s.sample_rate = static_cast<std::uint32_t>(number(value, ok));
        } else if (key == "channels") {
            s.channels = static_cast<std::uint16_t>(number(value, ok));
        } else if (key == "speed") {
            s.speed = number(value, ok);
        } else if (key == "silence") {
            append_silence(s, number(value, ok));
        } else if (key == "tone") {
            std::vector<std::string> parts;
            std::istringstream fields(value);
            for (std::string f; std::getline(fields, f, ',');) parts.push_back(f);
            ok = parts.size() == 3 || parts.size() == 4;
            if (ok) {
                std::vector<std::uint16_t> on;
                if (parts.size() == 4) on.push_back(static_cast<std::uint16_t>(number(parts[3], ok)));
                append_tone(s, number(parts[1], ok), number(parts[0], ok),
                            static_cast<float>(number(parts[2], ok)), on);
            }
        } else {
            ok = false;
        }
        if (!ok || s.sample_rate == 0 || s.channels == 0 || !(s.speed > 0)) {
            return fail(fmt::format("bad audio script word: {}", word));
        }
    }
    return s;
}

ScriptedAudioInput::ScriptedAudioInput(AudioScript s) : script(std::move(s)) {}

bool ScriptedAudioInput::has_default_device() { return !script.no_device; }

Result<AudioInputConfig> ScriptedAudioInput::default_config() {
    if (script.config_error) return fail(*script.config_error);
    return AudioInputConfig{script.sample_rate, script.channels};
}

Result<std::unique_ptr<AudioInputStream>> ScriptedAudioInput::build_stream(
    const AudioInputConfig& config, AudioDataCallback on_data, AudioErrorCallback on_error) {
    if (script.build_error) return fail(*script.build_error);
    if (config.sample_rate != script.sample_rate || config.channels != script.channels) {
        return fail("the scripted device plays only its own configuration");
    }
    ++built;
    return std::unique_ptr<AudioInputStream>(
        std::make_unique<ScriptedStream>(script, std::move(on_data), std::move(on_error), running));
}

std::shared_ptr<AudioInput> scripted_input_from_env() {
    AudioScript silence;
    if (const char* text = std::getenv("VELLUMORA_AUDIO_INPUT"); text && *text) {
        auto s = parse_audio_script(text);
        if (s) return std::make_shared<ScriptedAudioInput>(std::move(*s));
        logging::warn("voice-input", "VELLUMORA_AUDIO_INPUT ignored: {}", s.error().text());
    }
    return std::make_shared<ScriptedAudioInput>(silence);
}

void RecordingTaskbar::show(std::optional<int> percent) {
    std::scoped_lock guard(lock);
    log.push_back(percent);
}

std::vector<std::optional<int>> RecordingTaskbar::shown() const {
    std::scoped_lock guard(lock);
    return log;
}

}  // namespace vellumora::platform
