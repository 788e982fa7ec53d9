#pragma once
// The pronunciation practice's shared state objects, registered fresh by the setup sequence:
// the cells that the commands and the worker threads of the pronunciation recorder and of
// instant shadowing share. The workers are detached threads; each holds its cells by shared
// handle, and the exit path waits for them through WorkerCount.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace vellumora::practice {

// The worker threads still running, so the exit path can wait for them.
class WorkerCount {
  public:
    void enter() {
        std::scoped_lock guard(lock);
        ++running;
    }
    void leave() {
        {
            std::scoped_lock guard(lock);
            --running;
        }
        idle.notify_all();
    }
    // True when none runs within `limit`.
    bool wait_idle(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        return idle.wait_for(guard, limit, [&] { return running == 0; });
    }

  private:
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

// A flag under its own lock, tested and set in one locked section.
class LockedFlag {
  public:
    // Sets the flag; false when it was set already.
    bool try_set() {
        std::scoped_lock guard(lock);
        if (value) return false;
        value = true;
        return true;
    }
    void clear() {
        std::scoped_lock guard(lock);
        value = false;
    }
    [[nodiscard]] bool get() {
        std::scoped_lock guard(lock);
        return value;
    }

  private:
    std::mutex lock;
    bool value = false;
};

// 16 kHz samples from the page, waiting for the instant-shadowing worker.
struct FrameBuffer {
    std::mutex lock;
    std::deque<float> samples;
};

// Instant shadowing (not running at start).
struct InstantShadowState {
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<FrameBuffer> frames = std::make_shared<FrameBuffer>();
    std::shared_ptr<WorkerCount> workers = std::make_shared<WorkerCount>();
};

// The pronunciation recorder (not recording at start).
struct PronRecorderState {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<LockedFlag> running = std::make_shared<LockedFlag>();
    std::shared_ptr<WorkerCount> workers = std::make_shared<WorkerCount>();
};

[[nodiscard]] inline std::shared_ptr<InstantShadowState> new_instant_shadow_state() {
    return std::make_shared<InstantShadowState>();
}
[[nodiscard]] inline std::shared_ptr<PronRecorderState> new_pron_recorder_state() {
    return std::make_shared<PronRecorderState>();
}

}  // namespace vellumora::practice
