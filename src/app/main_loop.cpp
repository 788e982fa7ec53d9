#include "app/main_loop.hpp"

namespace vellumora {

HeadlessMainLoop::HeadlessMainLoop() : owner(std::this_thread::get_id()) {}

void HeadlessMainLoop::post(std::move_only_function<void()> fn) {
    {
        std::scoped_lock guard(lock);
        queue.push_back(std::move(fn));
    }
    cv.notify_all();
}

bool HeadlessMainLoop::on_main_thread() const { return std::this_thread::get_id() == owner; }

void HeadlessMainLoop::run_until(const std::function<bool()>& done) {
    owner = std::this_thread::get_id();
    for (;;) {
        std::move_only_function<void()> fn;
        {
            std::unique_lock guard(lock);
            // `done` may depend on work other threads finish, so it is re-checked on every wake.
            cv.wait(guard, [&] { return quitting || !queue.empty() || done(); });
            if (queue.empty()) return;
            fn = std::move(queue.front());
            queue.pop_front();
        }
        fn();
        wake_waiters();
    }
}

void HeadlessMainLoop::wake_waiters() {
    // The item may have finished what another thread's run_until waits for: without a wake that
    // thread would sleep on until some later post, or for ever. The item wrote what `done` reads
    // without the lock, so a waiter may have read it just before the write and not yet be asleep;
    // taking the lock first waits for it to be asleep, so the wake cannot fall between the two.
    { std::scoped_lock guard(lock); }
    cv.notify_all();
}

void HeadlessMainLoop::run_pending() {
    for (;;) {
        std::move_only_function<void()> fn;
        {
            std::scoped_lock guard(lock);
            if (queue.empty()) return;
            fn = std::move(queue.front());
            queue.pop_front();
        }
        fn();
        wake_waiters();
    }
}

void HeadlessMainLoop::quit() {
    {
        std::scoped_lock guard(lock);
        quitting = true;
    }
    cv.notify_all();
}

}  // namespace vellumora
