#include "agent/guard.hpp"

namespace vellumora::agent {

GuardVerdict combine_findings(const std::vector<GuardVerdict>& verdicts) {
    bool approval = false;
    std::vector<std::string> reasons;
    for (const auto& v : verdicts) {
        if (v.kind == GuardVerdict::Kind::Deny) return v;
        if (v.kind == GuardVerdict::Kind::RequireApproval) {
            approval = true;
            reasons.insert(reasons.end(), v.reasons.begin(), v.reasons.end());
        }
    }
    if (!approval) return GuardVerdict::allow();
    return GuardVerdict::require_approval(std::move(reasons));
}

}  // namespace vellumora::agent
