#pragma once
// Maps each command name of the table to its handler and runs it: synchronous commands inline on
// the calling (main) thread, asynchronous ones as tasks on the runtime; each runs as the code of
// the area that registered it (app/state_trace.hpp).

#include <string>
#include <vector>

#include "app/command_registry.hpp"

namespace vellumora {

class Dispatcher {
public:
    // Every table name without a registered handler answers "{name}: not available in this build".
    // Registration problems are a programming error: the constructor aborts on them.
    Dispatcher(const CommandRegistry& registry, App& app);

    // Takes the call; true when the name is a command (its answer comes through the responder),
    // false when it is not (the invocation is released unanswered and the caller rejects it with
    // not_found_text). Allocates nothing but an asynchronous command's task. Safe from any thread.
    bool dispatch(Invocation&& inv);

    // The names that still answer "not available in this build", in table order.
    [[nodiscard]] std::vector<std::string> not_built() const;

private:
    struct Slot {
        CommandKind kind;
        CommandHandler run;
        bool built;
        const Area* area;
    };
    std::vector<Slot> slots;  // by position in the command table
    App& app;
};

// "Command {name} not found".
[[nodiscard]] std::string not_found_text(std::string_view name);

}  // namespace vellumora
