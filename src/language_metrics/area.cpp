#include "language_metrics/area.hpp"

#include <memory>

#include "language_metrics/source.hpp"

namespace vellumora::language_metrics {

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage(std::make_shared<BatchControl>());
    return {};
}

void stop(App& app) {
    if (auto control = app.states().try_get<BatchControl>()) control->stop.store(true);
}

}  // namespace vellumora::language_metrics
