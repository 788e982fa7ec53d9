/*
 * Lays the registered handlers out in the order of the command table, so a call needs one name
 * lookup and then an index. Dispatch only reads the slots, which are filled once in the
 * constructor, so concurrent calls need no lock.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include "app/state_trace.hpp"
#include "core/logging.hpp"

namespace vellumora {

Dispatcher::Dispatcher(const CommandRegistry& registry, App& application) : app(application) {
    if (!registry.problems().empty()) {
        logging::fatal("command registration: " + registry.problems().front());
    }
    auto table = command_table();
    slots.reserve(table.size());
    for (const auto& entry : table) {
        // Exactly one slot is pushed per table entry, handler or not; skipping one would shift
        // every later command onto its neighbour's handler.
        if (const auto* c = registry.find(entry.name)) {
            slots.push_back({entry.kind, c->run, true, c->area});
        } else {
            std::string text = fmt::format("{}: not available in this build", entry.name);
            slots.push_back({entry.kind, [text](Invocation& inv) { inv.responder.reject(text); },
                             false, nullptr});
        }
    }
}

bool Dispatcher::dispatch(Invocation&& inv) {
    const CommandEntry* entry = find_command(inv.name);
    if (!entry) return false;
    // The entry points into the table itself, so its distance from the start is the slot's
    // position: the third entry gives 2.
    const Slot& slot = slots[static_cast<std::size_t>(entry - command_table().data())];
    if (!inv.app) inv.app = &app;
    if (slot.kind == CommandKind::Sync) {
        AreaScope scope(slot.area);
        slot.run(inv);
        return true;
    }
    // The slot outlives the task: the table and the dispatcher live until the process ends.
    app.runtime().spawn([s = &slot, inv = std::move(inv)]() mutable {
        AreaScope scope(s->area);
        s->run(inv);
    });
    // For an asynchronous command this means accepted, not finished; the body may not have started
    // yet.
    return true;
}

std::vector<std::string> Dispatcher::not_built() const {
    std::vector<std::string> out;
    auto table = command_table();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].built) out.emplace_back(table[i].name);
    }
    return out;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace vellumora
