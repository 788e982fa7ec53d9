#pragma once
// The wake-up signal of the background analysis worker: one signal per program (the vocabulary
// area's state, registered by its install) with notify-one semantics and at most one stored
// permit. A signal given while the worker waits ends its wait at
// once; one given while nobody waits is kept (further signals add nothing) and ends the next wait
// at once. The card store gives it after every write that leaves cards pending (a new pending
// card, an edit of a card's texts, a change of cards' language), so each of those store writes
// takes it as an argument; the analysis worker waits on it between its passes.
//
// Every member is safe from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vellumora::vocabulary {

class AnalysisWake {
  public:
    // Gives the signal; never blocks, never fails.
    void notify();
    // Waits until a signal arrives or `timeout` passes; true when it was woken (the permit is
    // taken).
    bool wait_for(std::chrono::milliseconds timeout);
    // Takes a stored permit without waiting; true when there was one.
    bool try_take();
    // How many times notify() was called since the signal was made (for tests and diagnostics).
    [[nodiscard]] std::uint64_t notifications() const;

  private:
    mutable std::mutex lock;
    std::condition_variable cv;
    bool permit = false;
    std::uint64_t given = 0;
};

}  // namespace vellumora::vocabulary
