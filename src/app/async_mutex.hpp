#pragma once
// A lock that work waits for without holding a thread: a waiter leaves a continuation behind,
// and the holder before it hands the lock over by posting that continuation when it lets go.
// Commands use it to let one request at a time build a derived file of an item while the others
// for the same item queue up, each answered once the file is there.
//
// Everything here is safe from any thread. The internal std::mutex is held only for the queue
// operation, never while a continuation runs or is posted.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "app/runtime.hpp"

namespace vellumora {

class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
  public:
    // Proof of holding the lock; releasing it (destroying the last guard, or reset()) hands the
    // lock to the next waiter. Move-only.
    class Guard {
      public:
        Guard() = default;
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { reset(); }
        void reset();
        [[nodiscard]] bool holds() const { return owner != nullptr; }

      private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<AsyncMutex> owner) : owner(std::move(owner)) {}
        std::shared_ptr<AsyncMutex> owner;
    };

    // Where a continuation runs: the caller's executor (a runtime pool). A continuation that the
    // executor drops (a pool that has stopped) releases the lock when it is destroyed.
    using Post = std::function<void(Task)>;
    using Continuation = std::move_only_function<void(Guard)>;

    // Runs `then` through `post` with the lock held: at once (posted) when the lock is free, else
    // once every waiter before it has let go, in arrival order. Never blocks.
    void lock(Post post, Continuation then);
    // True while someone holds the lock (for tests).
    [[nodiscard]] bool locked() const;

    // Created through std::make_shared only: the guards keep the mutex alive.
    AsyncMutex() = default;

  private:
    struct Waiter {
        Post post;
        Continuation then;
    };
    void unlock();
    static void start(Post& post, Continuation then, Guard guard);

    mutable std::mutex lock_;
    bool held = false;
    std::deque<Waiter> waiters;
};

// One AsyncMutex per key (a library item's id), made on first use and kept for the life of the
// program. The map's own lock is held only while the key's entry is looked up.
class KeyedAsyncMutex {
  public:
    [[nodiscard]] std::shared_ptr<AsyncMutex> of(std::int64_t key);

  private:
    std::mutex lock;
    std::map<std::int64_t, std::shared_ptr<AsyncMutex>> entries;
};

// An executor that runs work on the runtime's blocking pool.
[[nodiscard]] AsyncMutex::Post blocking_pool(Runtime& runtime);

}  // namespace vellumora
