/*
 * Registers the cloud area's two state objects and, at exit, flushes queued usage before stopping
 * the sign-in listeners.
 */
#include "cloud/area.hpp"

#include "cloud/cloud_state.hpp"
#include "cloud/oauth_loopback.hpp"
#include "cloud/usage.hpp"

#include <memory>

namespace vellumora::cloud {

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage(std::make_shared<OauthListeners>());
    ctx.app.states().manage(std::make_shared<CloudState>());
    return {};
}

void stop(App& app) {
    // Without a CloudState the flush is skipped, but the listeners are still stopped.
    if (auto cloud = app.states().try_get<CloudState>()) flush_usage(*cloud);
    oauth_stop_listeners(app);
}

}  // namespace vellumora::cloud
