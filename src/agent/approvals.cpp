/*
 * Clears remember on a refusal, then answers the waiting call's slot through ReplySlots.
 */
#include "agent/approvals.hpp"

namespace vellumora::agent {

bool PendingApprovals::decide(const std::string& call_id, ApprovalDecision decision) {
    decision.remember = decision.approved && decision.remember;
    return answer(call_id, decision);
}

}  // namespace vellumora::agent
