#include "app/async_mutex.hpp"

#include <utility>

namespace vellumora {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        reset();
        owner = std::move(other.owner);
    }
    return *this;
}

void AsyncMutex::Guard::reset() {
    if (auto m = std::move(owner)) m->unlock();
}

void AsyncMutex::start(Post& post, Continuation then, Guard guard) {
    // The task owns the guard: if the executor drops the task unrun, the lock is released with it.
    post([then = std::move(then), guard = std::move(guard)]() mutable { then(std::move(guard)); });
}

void AsyncMutex::lock(Post post, Continuation then) {
    {
        std::scoped_lock guard(lock_);
        if (held) {
            waiters.push_back(Waiter{std::move(post), std::move(then)});
            return;
        }
        held = true;
    }
    start(post, std::move(then), Guard(shared_from_this()));
}

void AsyncMutex::unlock() {
    Waiter next;
    {
        std::scoped_lock guard(lock_);
        if (waiters.empty()) {
            held = false;
            return;
        }
        next = std::move(waiters.front());
        waiters.pop_front();
    }
    // The lock passes straight to the next waiter; it is never free in between.
    start(next.post, std::move(next.then), Guard(shared_from_this()));
}

bool AsyncMutex::locked() const {
    std::scoped_lock guard(lock_);
    return held;
}

std::shared_ptr<AsyncMutex> KeyedAsyncMutex::of(std::int64_t key) {
    std::scoped_lock guard(lock);
    auto& entry = entries[key];
    if (!entry) entry = std::make_shared<AsyncMutex>();
    return entry;
}

AsyncMutex::Post blocking_pool(Runtime& runtime) {
    return [&runtime](Task task) { runtime.spawn_blocking(std::move(task)); };
}

}  // namespace vellumora
