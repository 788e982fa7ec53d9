#pragma once
// The main thread's loop: window and tray handlers and synchronous commands run here. The GTK
// shell drives it with the toolkit's loop; the headless host runs its own queue.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vellumora {

class MainLoop {
public:
    virtual ~MainLoop() = default;
    // Queues `fn` to run on the main thread. Safe from any thread.
    virtual void post(std::move_only_function<void()> fn) = 0;
    [[nodiscard]] virtual bool on_main_thread() const = 0;
};

// A plain queue serviced by whichever thread calls run_until (the main thread of the headless
// host and of the tests).
class HeadlessMainLoop final : public MainLoop {
public:
    HeadlessMainLoop();
    void post(std::move_only_function<void()> fn) override;
    [[nodiscard]] bool on_main_thread() const override;

    // Runs queued work until `done()` is true (checked after each item and on every post) or
    // `quit()` is called.
    void run_until(const std::function<bool()>& done);
    // Runs whatever is queued now, without waiting.
    void run_pending();
    void quit();

private:
    void wake_waiters();

    std::mutex lock;
    std::condition_variable cv;
    std::deque<std::move_only_function<void()>> queue;
    // The thread that runs the queue now: tests may call run_until from more than one thread.
    std::atomic<std::thread::id> owner;
    bool quitting = false;
};

}  // namespace vellumora
