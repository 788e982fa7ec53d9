#pragma once
// The calls that wait for the learner's approval. A waiting turn holds no thread: it leaves its
// continuation in a slot under the request's call id and returns; claw_tool_decision answers the
// slot, or the time limit does, and the continuation runs once, on the runtime.
//
// Registered as state by the agent area. The map's lock is held only to insert or take a slot,
// never while a continuation runs. Safe from any thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vellumora::agent {

struct ApprovalDecision {
    bool approved = false;
    bool remember = false;  // only together with approved
};

inline constexpr std::chrono::seconds kApprovalWait{300};

// Runs a task once `delay` has passed. The program's uses the runtime's timers; tests give
// one that fires when they say.
using ApprovalTimer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
// The continuation of a waiting call: a decision, or none when the time ran out.
using ApprovalResume = std::move_only_function<void(std::optional<ApprovalDecision>)>;

// Always held by a shared_ptr (the timer keeps only a weak reference).
class PendingApprovals : public std::enable_shared_from_this<PendingApprovals> {
  public:
    explicit PendingApprovals(ApprovalTimer timer, std::chrono::milliseconds limit = kApprovalWait);

    // Stores `resume` under `call_id` and arms the time limit. `resume` runs exactly once: with
    // the decision, or with none once the limit has passed (its entry is then gone, and a later
    // decision finds nothing).
    void wait(const std::string& call_id, ApprovalResume resume);
    // Delivers the decision to the call waiting under `call_id`; false (and nothing happens) when
    // none waits. The continuation runs on this thread, after the lock is released.
    bool decide(const std::string& call_id, ApprovalDecision decision);
    [[nodiscard]] std::size_t waiting() const;

  private:
    ApprovalTimer timer;
    std::chrono::milliseconds limit;
    mutable std::mutex lock;
    std::map<std::string, ApprovalResume, std::less<>> slots;
};

}  // namespace vellumora::agent
