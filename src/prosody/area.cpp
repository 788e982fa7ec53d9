/*
 * Hands the application's state registry a new shared ShadowReferences and reports success.
 */
#include "prosody/area.hpp"

#include <memory>

#include "app/app.hpp"
#include "prosody/shadow.hpp"

namespace vellumora::prosody {

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage(std::make_shared<ShadowReferences>());
    return {};
}

}  // namespace vellumora::prosody
