/*
 * Finds the cancel flag of running work by key. The map holds only weak pointers, so an entry
 * expires when its last token goes, and a key found in the map does not prove that work is
 * running. The mutex guards the map, while the work reads its atomic flag without taking it.
 */
#include "app/cancel.hpp"

#include "app/app.hpp"

namespace vellumora {

CancelToken::CancelToken() : entry(std::make_shared<Entry>(std::string())) {}

CancelToken CancelRegistry::begin(std::string_view key) {
    std::scoped_lock guard(lock);
    // Ended work leaves an expired entry behind; the map never holds more than the running work
    // and the entries that ended since the last begin.
    std::erase_if(entries, [](const auto& e) { return e.second.expired(); });
    if (auto it = entries.find(key); it != entries.end()) {
        if (auto running = it->second.lock()) {
            running->flag.store(false);
            return CancelToken(std::move(running));
        }
    }
    auto entry = std::make_shared<CancelToken::Entry>(std::string(key));
    // The last token can go between the sweep and lock() above, since tokens are released without
    // the mutex; the expired entry is then still there, and a plain insert would keep it.
    entries.insert_or_assign(std::string(key), entry);
    return CancelToken(std::move(entry));
}

bool CancelRegistry::cancel(std::string_view key) {
    std::scoped_lock guard(lock);
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    auto running = it->second.lock();
    if (!running) {
        entries.erase(it);
        return false;
    }
    running->flag.store(true);
    return true;
}

bool CancelRegistry::running(std::string_view key) const {
    std::scoped_lock guard(lock);
    auto it = entries.find(key);
    return it != entries.end() && !it->second.expired();
}

void ProgressSink::emit(const nlohmann::json& payload) const { app->emit(name, payload); }

void ProgressSink::emit_raw(std::string payload_json) const {
    app->emit_raw(name, std::move(payload_json));
}

}  // namespace vellumora
