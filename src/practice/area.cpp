#include "practice/area.hpp"

#include "practice/practice_state.hpp"

namespace vellumora::practice {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(new_instant_shadow_state());
    states.manage(new_pron_recorder_state());
    return {};
}

}  // namespace vellumora::practice
