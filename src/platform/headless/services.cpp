#include "platform/headless/services.hpp"

namespace vellumora::platform {

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view entry) {
    std::scoped_lock guard(lock);
    if (failure) return fail(*failure);
    auto it = secrets.find(entry);
    if (it == secrets.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Result<void> MemoryCredentialStore::write(std::string_view entry, std::string_view secret) {
    std::scoped_lock guard(lock);
    if (failure) return fail(*failure);
    secrets.insert_or_assign(std::string(entry), std::string(secret));
    return {};
}

Result<void> MemoryCredentialStore::erase(std::string_view entry) {
    std::scoped_lock guard(lock);
    if (failure) return fail(*failure);
    if (auto it = secrets.find(entry); it != secrets.end()) secrets.erase(it);
    return {};
}

void MemoryCredentialStore::set_failure(std::optional<std::string> text) {
    std::scoped_lock guard(lock);
    failure = std::move(text);
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const {
    std::scoped_lock guard(lock);
    return {secrets.begin(), secrets.end()};
}

Result<void> RecordingNotifier::show(const std::string& title, const std::string& body) {
    std::scoped_lock guard(lock);
    log.emplace_back(title, body);
    if (failure) return fail(*failure);
    return {};
}

void RecordingNotifier::set_failure(std::optional<std::string> text) {
    std::scoped_lock guard(lock);
    failure = std::move(text);
}

std::vector<std::pair<std::string, std::string>> RecordingNotifier::shown() const {
    std::scoped_lock guard(lock);
    return log;
}

Result<bool> MemoryAutostart::is_enabled() {
    std::scoped_lock guard(lock);
    return enabled;
}

Result<void> MemoryAutostart::enable() {
    std::scoped_lock guard(lock);
    enabled = true;
    return {};
}

Result<void> MemoryAutostart::disable() {
    std::scoped_lock guard(lock);
    enabled = false;
    return {};
}

struct RecordingKeepAwake::State {
    std::mutex lock;
    int calls = 0;
    int active = 0;
    std::optional<std::string> failure;
};

RecordingKeepAwake::RecordingKeepAwake() : state(std::make_shared<State>()) {}

namespace {
class CountedInhibition final : public Inhibition {
  public:
    explicit CountedInhibition(std::function<void()> release) : release(std::move(release)) {}
    ~CountedInhibition() override { release(); }

  private:
    std::function<void()> release;
};
}  // namespace

Result<std::unique_ptr<Inhibition>> RecordingKeepAwake::inhibit(const InhibitRequest&) {
    std::scoped_lock guard(state->lock);
    ++state->calls;
    if (state->failure) return fail(*state->failure);
    ++state->active;
    auto s = state;
    return std::unique_ptr<Inhibition>(std::make_unique<CountedInhibition>([s] {
        std::scoped_lock g(s->lock);
        --s->active;
    }));
}

void RecordingKeepAwake::set_failure(std::optional<std::string> text) {
    std::scoped_lock guard(state->lock);
    state->failure = std::move(text);
}

int RecordingKeepAwake::inhibit_calls() const {
    std::scoped_lock guard(state->lock);
    return state->calls;
}

int RecordingKeepAwake::active() const {
    std::scoped_lock guard(state->lock);
    return state->active;
}

void RecordingMediaControls::set_metadata(const std::string& title,
                                          std::optional<double> duration_secs) {
    std::scoped_lock guard(log->lock);
    log->metadata.emplace_back(title, duration_secs);
}

void RecordingMediaControls::set_playback(bool playing, std::optional<double> position_secs) {
    std::scoped_lock guard(log->lock);
    log->playback.emplace_back(playing, position_secs);
}

MediaControlsFactory RecordingMediaControls::factory(std::shared_ptr<Log> log) {
    return [log](const std::string&, const std::string&,
                 MediaKeyHandler handler) -> Result<std::unique_ptr<MediaControls>> {
        {
            std::scoped_lock guard(log->lock);
            log->handler = std::move(handler);
        }
        return std::unique_ptr<MediaControls>(std::make_unique<RecordingMediaControls>(log));
    };
}

}  // namespace vellumora::platform
