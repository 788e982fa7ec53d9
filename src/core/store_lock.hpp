#pragma once
// Whole-file stores that several processes change: each change reads the file, edits it and
// replaces it (core/files), all while holding an exclusive lock (flock) on a lock file beside
// the store, "." + the store's file name + ".lock". Every writer of a store takes the same lock
// around its read and its write, so no change is lost between two processes, or between two
// threads of one (each taker opens the lock file anew, and flock serialises the openings).
// The lock goes when its holder closes it or its process ends, however it ends.
//
// A store of several files (the connectors' "servers.json" and "state.json") takes the lock of
// its first file for all of them. Code that needs several stores' locks takes them in one order,
// named where they are taken; a thread never takes a lock it already holds (it would wait for
// itself). Blocking (file system); safe from any thread.

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace vellumora {

// "." + the file name of `store` + ".lock", in the store's folder.
[[nodiscard]] std::filesystem::path store_lock_path(const std::filesystem::path& store);

class StoreLock {
  public:
    // Waits for the lock of `store` (its folder and lock file made when missing). Errors:
    // "lock {file name}: {system error}".
    [[nodiscard]] static Result<StoreLock> acquire(const std::filesystem::path& store);
    // The same without waiting: none (an empty lock) when another holder has it.
    [[nodiscard]] static Result<StoreLock> try_acquire(const std::filesystem::path& store);

    StoreLock(StoreLock&& other) noexcept;
    StoreLock& operator=(StoreLock&& other) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock();

    // Whether this holds the lock (false only for a try_acquire that found it taken).
    [[nodiscard]] bool held() const { return fd >= 0; }
    void release();

  private:
    explicit StoreLock(int fd) : fd(fd) {}
    int fd = -1;
};

// The one way a store's read-change-write runs: `read_change_write` (which reads the store
// afresh, changes it and writes it whole) under the store's lock. Its result, or the lock's
// error (then it did not run).
[[nodiscard]] Result<void> update_store(const std::filesystem::path& store,
                                        const std::function<Result<void>()>& read_change_write);

}  // namespace vellumora
