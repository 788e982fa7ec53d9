#pragma once
// Long work (generation, downloads, synthesis, agent turns, crawls) and the commands that cancel
// it. The work holds a CancelToken: a flag it reads between steps, shared with an entry of the
// application's CancelRegistry under the work's key, so a cancel command finds the flag by that
// key without holding anything of the work. The frame hands a body its token and its progress
// sink as parameters (see app/frame.hpp).
//
// Everything here is safe from any thread. The flag is one atomic boolean, read and written
// sequentially consistent; the registry's lock is held only for the map operation.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vellumora {

class App;

// One piece of long work's view of its cancel flag. Copies share the flag; the registry entry
// lives as long as some copy does.
class CancelToken {
  public:
    // A token no command can reach; it is never cancelled unless cancel() is called on it.
    CancelToken();

    [[nodiscard]] bool cancelled() const { return entry->flag.load(); }
    // Sets the flag, as a cancel command does through the registry.
    void cancel() const { entry->flag.store(true); }
    // The key the registry holds the flag under (empty for a token of its own).
    [[nodiscard]] const std::string& key() const { return entry->key; }
    // The flag itself, for engines that poll an atomic from threads of their own.
    [[nodiscard]] const std::atomic<bool>& flag() const { return entry->flag; }

  private:
    friend class CancelRegistry;
    struct Entry {
        explicit Entry(std::string key) : key(std::move(key)) {}
        const std::string key;
        std::atomic<bool> flag{false};
    };
    explicit CancelToken(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
    std::shared_ptr<Entry> entry;
};

// The cancel flags of the long work that is running, by key. Work that runs under one key shares
// one flag: a cancel reaches every run under it, and each run clears it when it begins, so a
// cancel sent while nothing runs has no lasting effect.
class CancelRegistry {
  public:
    // The token of work about to begin under `key`: the flag of the work already running under
    // it, cleared, or a new flag. Entries whose work has ended are dropped here.
    [[nodiscard]] CancelToken begin(std::string_view key);
    // Sets the flag of the work running under `key`; false when none runs under it.
    bool cancel(std::string_view key);
    // True while some work holds a token under `key`.
    [[nodiscard]] bool running(std::string_view key) const;

  private:
    mutable std::mutex lock;
    std::map<std::string, std::weak_ptr<CancelToken::Entry>, std::less<>> entries;
};

// Where long work reports its steps: each report is the event named `event()` with the payload
// given, pushed to the page as App::emit does. Copies report to the same place.
class ProgressSink {
  public:
    ProgressSink(App& app, std::string event) : app(&app), name(std::move(event)) {}

    void emit(const nlohmann::json& payload) const;
    // `payload_json` is compact JSON text.
    void emit_raw(std::string payload_json) const;
    [[nodiscard]] const std::string& event() const { return name; }

  private:
    App* app;
    std::string name;
};

}  // namespace vellumora
