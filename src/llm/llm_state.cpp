/*
 * Dropping the last reference to the shared state stops its server; the saved model choice is read
 * once, at creation.
 */
#include "llm/llm_state.hpp"

#include "llm/config.hpp"
#include "llm/local_server.hpp"

namespace vellumora::llm {

LlmState::~LlmState() { stop_server(*this); }

std::shared_ptr<LlmState> new_llm_state() {
    auto state = std::make_shared<LlmState>();
    state->selected_model = read_selected_model();
    return state;
}

}  // namespace vellumora::llm
