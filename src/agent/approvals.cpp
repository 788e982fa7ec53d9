#include "agent/approvals.hpp"

#include <memory>

namespace vellumora::agent {

PendingApprovals::PendingApprovals(ApprovalTimer timer, std::chrono::milliseconds limit)
    : timer(std::move(timer)), limit(limit) {}

void PendingApprovals::wait(const std::string& call_id, ApprovalResume resume) {
    {
        std::scoped_lock guard(lock);
        slots.insert_or_assign(call_id, std::move(resume));
    }
    timer(limit, [weak = weak_from_this(), call_id] {
        auto self = weak.lock();
        if (!self) return;
        ApprovalResume taken;
        {
            std::scoped_lock guard(self->lock);
            auto it = self->slots.find(call_id);
            if (it == self->slots.end()) return;
            taken = std::move(it->second);
            self->slots.erase(it);
        }
        taken(std::nullopt);
    });
}

bool PendingApprovals::decide(const std::string& call_id, ApprovalDecision decision) {
    ApprovalResume taken;
    {
        std::scoped_lock guard(lock);
        auto it = slots.find(call_id);
        if (it == slots.end()) return false;
        taken = std::move(it->second);
        slots.erase(it);
    }
    decision.remember = decision.approved && decision.remember;
    taken(decision);
    return true;
}

std::size_t PendingApprovals::waiting() const {
    std::scoped_lock guard(lock);
    return slots.size();
}

}  // namespace vellumora::agent
