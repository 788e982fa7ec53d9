#include "app/area.hpp"

#include <ranges>

#include "app/command_registry.hpp"

namespace vellumora {

void register_area_commands(std::span<const Area> areas, CommandRegistry& registry) {
    for (const auto& area : areas) {
        if (area.register_commands) area.register_commands(registry);
    }
}

Result<void> set_up_areas(std::span<const Area> areas, AreaContext& ctx, bool start_work) {
    for (const auto& area : areas) {
        if (area.install) TRY(area.install(ctx));
    }
    if (!start_work) return {};
    for (const auto& area : areas) {
        if (area.start) TRY(area.start(ctx));
    }
    return {};
}

void stop_areas(std::span<const Area> areas, App& app) {
    for (const auto& area : std::views::reverse(areas)) {
        if (area.stop) area.stop(app);
    }
}

}  // namespace vellumora
