#include "cloud/area.hpp"

#include "cloud/oauth_loopback.hpp"
#include "cloud/usage.hpp"

#include <memory>

namespace vellumora::cloud {

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage(std::make_shared<OauthListeners>());
    return {};
}

void stop(App& app) {
    flush_usage();
    oauth_stop_listeners(app);
}

}  // namespace vellumora::cloud
