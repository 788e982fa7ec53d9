#pragma once
// The cloud account's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::cloud {

// Registers the sign-in listeners (OauthListeners) and the cloud's caches and queue
// (CloudState).
[[nodiscard]] Result<void> install(AreaContext& ctx);
// The exit path: sends the metered use still queued (at most five seconds in all), then ends the
// sign-in listeners, which hold the application handle.
void stop(App& app);

}  // namespace vellumora::cloud
