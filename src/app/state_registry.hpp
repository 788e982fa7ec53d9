#pragma once
// The shared state objects of the commands, one instance per type. Filled by the setup sequence
// before the first command and never changed afterwards; lookups are safe from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace vellumora {

[[nodiscard]] std::string demangled_type_name(const std::type_info& t);
[[noreturn]] void state_missing_abort(const std::type_info& t);

class StateRegistry {
public:
    // Registers the instance of T. A second registration of the same type is ignored, so the
    // first instance stays the one every command sees.
    template <class T>
    bool manage(std::shared_ptr<T> instance) {
        std::scoped_lock guard(lock);
        return entries.emplace(std::type_index(typeid(T)), std::move(instance)).second;
    }

    // The instance of T, or nullptr when T was never registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> try_get() const {
        std::scoped_lock guard(lock);
        auto it = entries.find(std::type_index(typeid(T)));
        if (it == entries.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // The instance of T; an unregistered type is a programming error and aborts with
    // "state() called before manage() for " and the type's name.
    template <class T>
    [[nodiscard]] T& state() const {
        auto p = try_get<T>();
        if (!p) state_missing_abort(typeid(T));
        return *p;
    }

private:
    mutable std::mutex lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> entries;
};

}  // namespace vellumora
