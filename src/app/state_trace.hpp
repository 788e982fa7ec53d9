#pragma once
// Which area's code runs on the calling thread, and a hook that sees every registration and
// lookup in a state registry. The test build installs an observer that holds each area's
// lookups against the seams its entry declares (app/area.hpp); the program installs none, so a
// registration or lookup costs it one relaxed atomic load.
//
// An area's code is its install and its start (set_up_areas marks them), a command it registered
// (the dispatcher marks the run) and the blocking work such a command waits for
// (wait_on_spawned carries the mark over). Work that runs beside the program (loops, workers,
// tasks a command hands on without waiting) belongs to no area, and its lookups are not
// attributed.

#include <atomic>
#include <typeinfo>

namespace vellumora {

struct Area;

// Marks the calling thread as running `area`'s code while the scope lives (null: no area's);
// the previous mark comes back at its end.
class AreaScope {
  public:
    explicit AreaScope(const Area* area) noexcept;
    ~AreaScope();
    AreaScope(const AreaScope&) = delete;
    AreaScope& operator=(const AreaScope&) = delete;

  private:
    const Area* previous;
};

// The area whose code runs on the calling thread, or null.
[[nodiscard]] const Area* current_area() noexcept;

enum class StateAccess { Register, Lookup };
// Called on the thread that registers or looks up a state of type `type`; it must not use a
// state registry itself. Any thread.
using StateObserver = void (*)(StateAccess access, const std::type_info& type);

// Installs the observer (null removes it). Install it before any thread that uses a registry
// starts; only the test build installs one.
void set_state_observer(StateObserver observer) noexcept;

namespace detail {
extern std::atomic<StateObserver> state_observer;
}

inline void note_state_access(StateAccess access, const std::type_info& type) {
    if (auto observer = detail::state_observer.load(std::memory_order_relaxed)) {
        observer(access, type);
    }
}

}  // namespace vellumora
