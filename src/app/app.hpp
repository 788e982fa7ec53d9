#pragma once
// The application handle: what a command or a shell handler reaches the rest of the program
// through (state objects, the runtime, the main loop, events).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/cancel.hpp"
#include "app/main_loop.hpp"
#include "app/runtime.hpp"
#include "app/state_registry.hpp"

namespace vellumora {

// Where emitted events go: the web view's event hub (the shell marshals onto the main thread)
// or, without a window, a recorder.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is compact JSON text. Called from any thread.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

struct RecordedEvent {
    std::string event;
    std::string payload_json;
};

class RecordingEventSink final : public EventSink {
public:
    void emit(std::string_view event, std::string payload_json) override;
    [[nodiscard]] std::vector<RecordedEvent> events() const;

private:
    mutable std::mutex lock;
    std::vector<RecordedEvent> recorded;
};

class App {
public:
    App(std::shared_ptr<Runtime> runtime, std::shared_ptr<MainLoop> loop, std::shared_ptr<EventSink> sink);

    [[nodiscard]] StateRegistry& states() { return registry; }
    [[nodiscard]] Runtime& runtime() { return *rt; }
    [[nodiscard]] MainLoop& main_loop() { return *loop; }
    // The cancel flags of the long work that is running, by the work's key.
    [[nodiscard]] CancelRegistry& cancels() { return cancel_flags; }

    template <class T>
    [[nodiscard]] T& state() {
        return registry.state<T>();
    }

    // Pushes an event to the page. Safe from any thread.
    void emit(std::string_view event, const nlohmann::json& payload);
    void emit_raw(std::string_view event, std::string payload_json);

private:
    StateRegistry registry;
    CancelRegistry cancel_flags;
    std::shared_ptr<Runtime> rt;
    std::shared_ptr<MainLoop> loop;
    std::shared_ptr<EventSink> sink;
};

}  // namespace vellumora
