#include "app/state_trace.hpp"

namespace vellumora {
namespace {

thread_local const Area* running_area = nullptr;

}  // namespace

// Process-wide by nature: it observes every registry of the process, and only a test program
// sets it, once, before its threads start.
std::atomic<StateObserver> detail::state_observer{nullptr};

AreaScope::AreaScope(const Area* area) noexcept : previous(running_area) { running_area = area; }

AreaScope::~AreaScope() { running_area = previous; }

const Area* current_area() noexcept { return running_area; }

void set_state_observer(StateObserver observer) noexcept {
    detail::state_observer.store(observer, std::memory_order_relaxed);
}

}  // namespace vellumora
