/*
 * Carries events from the program to the sink: a payload becomes compact JSON text first, while
 * text that is already JSON goes straight through. The recording sink keeps events in order of
 * arrival under its lock. Readable type names for error messages are made here too.
 */
#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

#include "core/json.hpp"

#include "core/logging.hpp"

namespace vellumora {

std::string demangled_type_name(const std::type_info& t) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence free as the deleter. When it fails, the mangled
    // name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

void state_missing_abort(const std::type_info& t) {
    logging::fatal("state() called before manage() for " + demangled_type_name(t));
}

void RecordingEventSink::emit(std::string_view event, std::string payload_json) {
    std::scoped_lock guard(lock);
    recorded.push_back({std::string(event), std::move(payload_json)});
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
    std::scoped_lock guard(lock);
    // Copied under the lock, so the caller can walk the list while other threads emit.
    return recorded;
}

App::App(std::shared_ptr<Runtime> runtime, std::shared_ptr<MainLoop> main_loop, std::shared_ptr<EventSink> events)
    : rt(std::move(runtime)), loop(std::move(main_loop)), sink(std::move(events)) {}

void App::emit(std::string_view event, const nlohmann::json& payload) {
    auto text = dump_compact(payload);
    if (!text) {
        logging::error("vellumora", "event {} not sent: {}", event, text.error().text());
        return;
    }
    emit_raw(event, std::move(*text));
}

void App::emit_raw(std::string_view event, std::string payload_json) {
    // Without a sink the event is dropped silently.
    if (sink) sink->emit(event, std::move(payload_json));
}

}  // namespace vellumora
