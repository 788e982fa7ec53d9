#pragma once
// Where each area registers the handlers of its commands. The dispatcher is built from it.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "app/command_table.hpp"
#include "app/frame.hpp"

namespace vellumora {

// Runs the frame of one command for one call; called on the main thread (synchronous commands)
// or on a worker (asynchronous ones).
using CommandHandler = std::function<void(Invocation&)>;

struct Area;

struct RegisteredCommand {
    std::string name;
    CommandKind kind;
    CommandHandler run;
    // The entry of the areas table that registered it; null for a registry filled by hand.
    const Area* area = nullptr;
    // The state objects its body takes as parameters, in parameter order.
    std::vector<const std::type_info*> states;
    // The type of the value it answers (the T of Result<T> or of a Reply<T> parameter; void for
    // a body that answers null), so that a test can hold a sample of the answer to the body.
    const std::type_info* answer = &typeid(void);
};

class CommandRegistry {
public:
    // `keys` names the body's parameters in order ("state", "app", or the argument's camelCase key).
    template <class R, class... P>
    void add_sync(std::string_view name, std::initializer_list<const char*> keys, R (*fn)(P...)) {
        add(name, CommandKind::Sync, keys, fn);
    }
    template <class R, class... P>
    void add_async(std::string_view name, std::initializer_list<const char*> keys, R (*fn)(P...)) {
        add(name, CommandKind::Async, keys, fn);
    }

    // Registration mistakes (an unknown name, a second handler, a kind other than the table's,
    // a key count that does not match the body): empty in a correct build.
    [[nodiscard]] const std::vector<std::string>& problems() const { return errors; }
    [[nodiscard]] const RegisteredCommand* find(std::string_view name) const;
    [[nodiscard]] const std::vector<RegisteredCommand>& commands() const { return entries; }

    // The commands added from now on are `area`'s (null: no area's). register_area_commands
    // sets it around each area's registration.
    void registering_for(const Area* area) { registering = area; }

    // For a registry whose commands are not the program's (the shell's own modules, test
    // commands): skips the table checks. A dispatcher built from it still runs table names only.
    void allow_names_outside_table() { outside_table_ok = true; }

private:
    template <class R, class... P>
    void add(std::string_view name, CommandKind kind, std::initializer_list<const char*> keys,
             R (*fn)(P...)) {
        std::vector<std::string> key_list(keys.begin(), keys.end());
        if (key_list.size() != sizeof...(P)) {
            errors.push_back(std::string(name) + ": " + std::to_string(key_list.size()) +
                             " keys for " + std::to_string(sizeof...(P)) + " parameters");
            return;
        }
        std::vector<const std::type_info*> states;
        (frame::add_state_type<P>(states), ...);
        insert(
            name, kind, [fn, key_list](Invocation& inv) { frame::run(fn, key_list, inv); },
            std::move(states), &typeid(typename frame::answer_of<R, P...>::type));
    }
    void insert(std::string_view name, CommandKind kind, CommandHandler run,
                std::vector<const std::type_info*> states, const std::type_info* answer);

    std::vector<RegisteredCommand> entries;
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::string> errors;
    bool outside_table_ok = false;
    const Area* registering = nullptr;
};

}  // namespace vellumora
