#pragma once
// The asynchronous runtime: a worker pool for asynchronous commands and background tasks, and a
// second pool for blocking work (ffmpeg runs, inference, file copies), so long blocking jobs never
// starve the command workers.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace vellumora {

using Task = std::move_only_function<void()>;

// Counts outstanding pieces of work so someone can wait for all of them (for example the
// start-up's blocking work, which the exit path waits for), and carries one stop request that
// work able to end early watches through stop_token(). Safe from any thread.
class WorkGroup {
public:
    void add();
    void done();
    // Waits until nothing is outstanding.
    void wait();
    // Waits at most `limit`; true when nothing is outstanding.
    bool wait_for(std::chrono::milliseconds limit);
    // Waits up to `grace`, then asks the work to stop and waits until it has ended. Work that
    // does not watch the token runs to its end.
    void wait_or_stop(std::chrono::milliseconds grace);

    [[nodiscard]] std::stop_token stop_token() const { return stop.get_token(); }
    void request_stop() { stop.request_stop(); }

    // While the group is held, work spawned into it waits, counted as outstanding, until
    // Runtime::release starts it in the order it came (so nothing waits for a held group).
    void hold();
    // Keeps `task` and returns true while the group is held; false when it may run now.
    bool park(Task& task);
    // Ends the hold and hands over what waited.
    std::vector<Task> release();

private:
    std::mutex lock;
    std::condition_variable cv;
    std::size_t outstanding = 0;
    std::stop_source stop;
    bool held = false;
    std::vector<Task> parked;
};

class Runtime {
public:
    // Zero picks a size from the machine.
    explicit Runtime(std::size_t workers = 0, std::size_t blocking_threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs the task on a worker thread. Safe from any thread.
    void spawn(Task task);
    // Runs the task on a worker thread once `delay` has passed (a timer, no thread waits for it).
    // Tasks still waiting when the runtime shuts down are dropped without running. Safe from any
    // thread.
    void spawn_after(std::chrono::milliseconds delay, Task task);
    // Runs the task on the blocking pool. Safe from any thread.
    void spawn_blocking(Task task);
    // Blocking work that `group` tracks until it ends; while the group is held, it starts at
    // release().
    void spawn_blocking(std::shared_ptr<WorkGroup> group, Task task);
    // Starts the work that waited in `group`'s hold and ends the hold. Safe from any thread.
    void release(WorkGroup& group);

    // Stops accepting work, waits for queued and running tasks, joins the threads.
    void shutdown();

private:
    struct Pools;
    std::unique_ptr<Pools> pools;
};

}  // namespace vellumora
