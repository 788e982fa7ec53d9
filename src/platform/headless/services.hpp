#pragma once
// Recording fakes of the desktop services, for the tests and for a host without a session bus.
// Each records what it was asked and answers as scripted. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"
#include "platform/notifier.hpp"

namespace vellumora::platform {

// Secrets held in memory (never written anywhere).
class MemoryCredentialStore final : public CredentialStore {
  public:
    [[nodiscard]] Result<std::optional<std::string>> read(std::string_view entry) override;
    [[nodiscard]] Result<void> write(std::string_view entry, std::string_view secret) override;
    [[nodiscard]] Result<void> erase(std::string_view entry) override;

    // Every operation fails with `text` while set (a locked store); nullopt works again.
    void set_failure(std::optional<std::string> text);
    [[nodiscard]] std::map<std::string, std::string> entries() const;

  private:
    mutable std::mutex lock;
    std::map<std::string, std::string, std::less<>> secrets;
    std::optional<std::string> failure;
};

class RecordingNotifier final : public Notifier {
  public:
    [[nodiscard]] Result<void> show(const std::string& title, const std::string& body) override;
    void set_failure(std::optional<std::string> text);
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> shown() const;

  private:
    mutable std::mutex lock;
    std::vector<std::pair<std::string, std::string>> log;
    std::optional<std::string> failure;
};

class MemoryAutostart final : public Autostart {
  public:
    [[nodiscard]] Result<bool> is_enabled() override;
    [[nodiscard]] Result<void> enable() override;
    [[nodiscard]] Result<void> disable() override;

  private:
    std::mutex lock;
    bool enabled = false;
};

// Counts active inhibitions; `set_failure` makes the next requests fail with the text.
class RecordingKeepAwake final : public KeepAwake {
  public:
    RecordingKeepAwake();
    [[nodiscard]] Result<std::unique_ptr<Inhibition>> inhibit(
        const InhibitRequest& request) override;
    void set_failure(std::optional<std::string> text);
    [[nodiscard]] int inhibit_calls() const;
    [[nodiscard]] int active() const;

  private:
    struct State;
    std::shared_ptr<State> state;
};

// Media controls that record the last metadata and playback state, and let a test press keys.
class RecordingMediaControls final : public MediaControls {
  public:
    struct Log {
        std::mutex lock;
        std::vector<std::pair<std::string, std::optional<double>>> metadata;  // title, duration
        std::vector<std::pair<bool, std::optional<double>>> playback;         // playing, position
        MediaKeyHandler handler;
    };
    explicit RecordingMediaControls(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void set_metadata(const std::string& title, std::optional<double> duration_secs) override;
    void set_playback(bool playing, std::optional<double> position_secs) override;

    // A factory whose controls write into `log` (and store the handler there for key presses).
    [[nodiscard]] static MediaControlsFactory factory(std::shared_ptr<Log> log);

  private:
    std::shared_ptr<Log> log;
};

}  // namespace vellumora::platform
