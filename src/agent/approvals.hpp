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

// Continuations waiting under an id for one answer of type Answer, or for their time limit.
// Always held by a shared_ptr (the timer keeps only a weak reference).
template <class Answer>
class ReplySlots : public std::enable_shared_from_this<ReplySlots<Answer>> {
  public:
    using Resume = std::move_only_function<void(std::optional<Answer>)>;

    ReplySlots(ApprovalTimer timer, std::chrono::milliseconds limit)
        : timer(std::move(timer)), limit(limit) {}

    // Stores `resume` under `id` (dropping one stored there before) and arms the time limit.
    // `resume` runs exactly once: with the answer, or with none once the limit has passed (its
    // entry is then gone, and a later answer finds nothing).
    void wait(const std::string& id, Resume resume) {
        {
            std::scoped_lock guard(lock);
            slots.insert_or_assign(id, std::move(resume));
        }
        timer(limit, [weak = this->weak_from_this(), id] {
            auto self = weak.lock();
            if (self) (void)self->take_and_run(id, std::nullopt);
        });
    }
    // Hands `answer` to the call waiting under `id`; false (and nothing happens) when none
    // waits. The continuation runs on this thread, after the lock is released.
    bool answer(const std::string& id, Answer value) { return take_and_run(id, std::move(value)); }
    [[nodiscard]] std::size_t waiting() const {
        std::scoped_lock guard(lock);
        return slots.size();
    }

  private:
    bool take_and_run(const std::string& id, std::optional<Answer> value) {
        Resume taken;
        {
            std::scoped_lock guard(lock);
            auto it = slots.find(id);
            if (it == slots.end()) return false;
            taken = std::move(it->second);
            slots.erase(it);
        }
        taken(std::move(value));
        return true;
    }

    ApprovalTimer timer;
    std::chrono::milliseconds limit;
    mutable std::mutex lock;
    std::map<std::string, Resume, std::less<>> slots;
};

class PendingApprovals : public ReplySlots<ApprovalDecision> {
  public:
    explicit PendingApprovals(ApprovalTimer timer, std::chrono::milliseconds limit = kApprovalWait)
        : ReplySlots(std::move(timer), limit) {}

    // Delivers the decision (wait() stores the call) to the call waiting under `call_id`; false
    // (and nothing happens) when none waits. `remember` counts only together with `approved`.
    bool decide(const std::string& call_id, ApprovalDecision decision);
};

}  // namespace vellumora::agent
