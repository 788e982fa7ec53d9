/*
 * Walks the areas table to register commands, install, start and stop. Setup checks the declared
 * seams between the steps, so a missing state object ends it with a message before any area's work
 * starts. A failing step returns at once and undoes nothing; stopping is left to the caller.
 */
#include "app/area.hpp"

#include <ranges>

#include <fmt/format.h>

#include "app/command_registry.hpp"
#include "app/state_trace.hpp"

namespace vellumora {
namespace {

std::string seam_label(const Seam& seam) {
    return fmt::format("{} ({})", seam.name, demangled_type_name(*seam.type));
}

Result<void> check_provided(const Area& area, const StateRegistry& states) {
    for (const auto& seam : area.provides) {
        if (seam.optional || states.holds(*seam.type)) continue;
        return fail(fmt::format("area \"{}\" provides {}, but its install did not register it",
                                area.name, seam_label(seam)));
    }
    return {};
}

Result<void> check_needed(const Area& area, const StateRegistry& states) {
    for (const auto& seam : area.needs) {
        if (seam.optional || states.holds(*seam.type)) continue;
        return fail(fmt::format("area \"{}\" needs {}, which is not registered", area.name,
                                seam_label(seam)));
    }
    return {};
}

}  // namespace

void register_area_commands(std::span<const Area> areas, CommandRegistry& registry) {
    for (const auto& area : areas) {
        if (!area.register_commands) continue;
        registry.registering_for(&area);
        area.register_commands(registry);
    }
    // Clears the current area, so the last one in the table does not stay set after the walk.
    registry.registering_for(nullptr);
}

Result<void> set_up_areas(std::span<const Area> areas, AreaContext& ctx, bool start_work) {
    const StateRegistry& states = ctx.app.states();
    for (const auto& area : areas) {
        if (area.install) {
            AreaScope scope(&area);
            TRY(area.install(ctx));
        }
        // Also run for an area without an install, whose required seams must then be registered
        // already.
        TRY(check_provided(area, states));
    }
    // A walk of its own, since an area may need a seam that a later entry installs.
    for (const auto& area : areas) TRY(check_needed(area, states));
    if (!start_work) return {};
    for (const auto& area : areas) {
        if (area.start) {
            AreaScope scope(&area);
            TRY(area.start(ctx));
        }
    }
    return {};
}

void stop_areas(std::span<const Area> areas, App& app) {
    for (const auto& area : std::views::reverse(areas)) {
        if (area.stop) area.stop(app);
    }
}

}  // namespace vellumora
