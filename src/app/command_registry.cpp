/*
 * Checks each handler against the command table and files it by name. A mistake becomes a line of
 * text and the handler is left out, so registration carries on and one pass can gather several
 * mistakes.
 */
#include "app/command_registry.hpp"

namespace vellumora {

void CommandRegistry::insert(std::string_view name, CommandKind kind, CommandHandler run,
                             std::vector<const std::type_info*> states,
                             const std::type_info* answer) {
    std::string n(name);
    if (!outside_table_ok) {
        const CommandEntry* e = find_command(name);
        if (!e) {
            errors.push_back(n + ": not a command of the table");
            return;
        }
        if (e->kind != kind) {
            errors.push_back(n + ": registered with the wrong kind");
            return;
        }
    }
    if (index.contains(n)) {
        errors.push_back(n + ": registered twice");
        return;
    }
    // Taken before the push, the size is the new entry's position. Positions survive the vector's
    // growth; pointers returned by find do not.
    index.emplace(n, entries.size());
    entries.push_back({std::move(n), kind, std::move(run), registering, std::move(states), answer});
}

const RegisteredCommand* CommandRegistry::find(std::string_view name) const {
    auto it = index.find(std::string(name));
    return it == index.end() ? nullptr : &entries[it->second];
}

}  // namespace vellumora
