/*
 * Reads and stores the study limits through the srs layer, with the database in AppState as the
 * shared store. Incoming JSON is turned into StudyLimits before the setter runs, so the setter
 * deals with a typed value.
 */
#include "commands/srs.hpp"

#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "core/json.hpp"
#include "srs/study_limits.hpp"

namespace vellumora {

// Must be declared before the registration below makes use of it, as C++ requires of an explicit
// specialisation.
template <>
struct ArgReader<srs::StudyLimits> {
    static std::expected<srs::StudyLimits, std::string> read(const Json& v) {
        auto limits = srs::study_limits_from_json(v);
        // Argument readers report plain text, so the parser's error is reduced to its message and
        // the setter is not called.
        if (!limits) return std::unexpected(limits.error().text());
        return *limits;
    }
};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

srs::StudyLimits study_limits_get(AppState& state) { return srs::load_study_limits(state.db); }

Result<void> study_limits_set(AppState& state, srs::StudyLimits limits) {
    return srs::save_study_limits(state.db, limits);
}

}  // namespace

void register_srs_commands(CommandRegistry& r) {
    r.add_async("study_limits_get", {"state"}, study_limits_get);
    r.add_async("study_limits_set", {"state", "limits"}, study_limits_set);
}

}  // namespace vellumora::commands
