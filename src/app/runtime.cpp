/*
 * Runs tasks on two Asio thread pools and lets a WorkGroup track blocking work. Grouped work is
 * counted first, then either parked while the group is held or posted at once. Delayed tasks wait
 * as timers in a list that their handlers and shutdown share under one lock.
 */
#include "app/runtime.hpp"

#include <algorithm>
#include <list>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

namespace vellumora {

void WorkGroup::add() {
    std::scoped_lock guard(lock);
    ++outstanding;
}

void WorkGroup::done() {
    std::scoped_lock guard(lock);
    // An extra done() is ignored, since taking 1 from an unsigned 0 would wrap and leave waiters
    // stuck.
    if (outstanding > 0 && --outstanding == 0) cv.notify_all();
}

void WorkGroup::wait() {
    std::unique_lock guard(lock);
    cv.wait(guard, [&] { return outstanding == 0; });
}

bool WorkGroup::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    return cv.wait_for(guard, limit, [&] { return outstanding == 0; });
}

void WorkGroup::wait_or_stop(std::chrono::milliseconds grace) {
    if (wait_for(grace)) return;
    request_stop();
    wait();
}

void WorkGroup::hold() {
    std::scoped_lock guard(lock);
    held = true;
}

bool WorkGroup::park(Task& task) {
    std::scoped_lock guard(lock);
    if (!held) return false;
    parked.push_back(std::move(task));
    return true;
}

std::vector<Task> WorkGroup::release() {
    std::scoped_lock guard(lock);
    held = false;
    return std::move(parked);
}

struct Runtime::Pools {
    Pools(std::size_t w, std::size_t b) : workers(w), blocking(b) {}
    boost::asio::thread_pool workers;
    boost::asio::thread_pool blocking;
    std::once_flag stopped;
    // The timers not yet fired, so that shutting down can cancel them instead of waiting.
    std::mutex timers_lock;
    std::list<boost::asio::steady_timer> timers;
    bool stopping = false;
};

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads) {
    std::size_t hw = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    // With 24 hardware threads this gives 16 workers and 24 blocking threads; with 2 it gives 4 of
    // each.
    if (workers == 0) workers = std::clamp<std::size_t>(hw, 4, 16);
    if (blocking_threads == 0) blocking_threads = std::clamp<std::size_t>(hw, 4, 32);
    pools = std::make_unique<Pools>(workers, blocking_threads);
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(Task task) { boost::asio::post(pools->workers, std::move(task)); }

void Runtime::spawn_after(std::chrono::milliseconds delay, Task task) {
    Pools& p = *pools;
    std::scoped_lock guard(p.timers_lock);
    if (p.stopping) return;
    auto it = p.timers.emplace(p.timers.end(), p.workers.get_executor(), delay);
    // The handler takes the same lock, but Asio never runs it inside async_wait, so starting it
    // under the lock cannot deadlock.
    it->async_wait([&p, it, task = std::move(task)](const boost::system::error_code& ec) mutable {
        {
            std::scoped_lock g(p.timers_lock);
            p.timers.erase(it);
        }
        // A cancelled timer arrives with an error code, which drops the task.
        if (!ec) task();
    });
}

void Runtime::spawn_blocking(Task task) { boost::asio::post(pools->blocking, std::move(task)); }

void Runtime::spawn_blocking(std::shared_ptr<WorkGroup> group, Task task) {
    // Counted before it can be parked or run, so wait() cannot miss it.
    group->add();
    Task run = [group, task = std::move(task)]() mutable {
        task();
        group->done();
    };
    if (group->park(run)) return;
    boost::asio::post(pools->blocking, std::move(run));
}

void Runtime::release(WorkGroup& group) {
    for (Task& task : group.release()) boost::asio::post(pools->blocking, std::move(task));
}

void Runtime::shutdown() {
    std::call_once(pools->stopped, [&] {
        {
            std::scoped_lock guard(pools->timers_lock);
            // Set under the lock that spawn_after takes, so no timer can be added after the
            // cancelling pass and hold up the join.
            pools->stopping = true;
            for (auto& timer : pools->timers) timer.cancel();
        }
        pools->workers.join();
        pools->blocking.join();
    });
}

}  // namespace vellumora
