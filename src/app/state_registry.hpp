#pragma once
// The shared state objects of the commands, one instance per type. Filled by the setup sequence
// before the first command and never changed afterwards; lookups are safe from any thread. Every
// registration and lookup is shown to the state observer, when one is installed
// (app/state_trace.hpp).

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "app/state_trace.hpp"

namespace vellumora {

[[nodiscard]] std::string demangled_type_name(const std::type_info& t);
[[noreturn]] void state_missing_abort(const std::type_info& t);

class StateRegistry {
public:
    // Registers the instance of T. A second registration of the same type is ignored, so the
    // first instance stays the one every command sees; so is a null one, which registers nothing.
    // The observer sees every registration of an instance, an ignored second one included: the
    // code that offers a state owns its type, whoever registered it first.
    template <class T>
    bool manage(std::shared_ptr<T> instance) {
        if (!instance) return false;
        note_state_access(StateAccess::Register, typeid(T));
        std::scoped_lock guard(lock);
        return entries.emplace(std::type_index(typeid(T)), std::move(instance)).second;
    }

    // The instance of T, or nullptr when T was never registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> try_get() const {
        note_state_access(StateAccess::Lookup, typeid(T));
        std::scoped_lock guard(lock);
        auto it = entries.find(std::type_index(typeid(T)));
        if (it == entries.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // Whether an instance of the type is registered.
    [[nodiscard]] bool holds(const std::type_info& t) const {
        note_state_access(StateAccess::Lookup, t);
        std::scoped_lock guard(lock);
        return entries.contains(std::type_index(t));
    }

    // The instance of T; an unregistered type is a programming error and aborts with
    // "state() called before manage() for " and the type's name.
    template <class T>
    [[nodiscard]] T& state() const {
        return *shared<T>();
    }

    // The same, shared, for a holder that outlives the call.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> shared() const {
        auto p = try_get<T>();
        if (!p) state_missing_abort(typeid(T));
        return p;
    }

private:
    mutable std::mutex lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> entries;
};

}  // namespace vellumora
