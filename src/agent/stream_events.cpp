#include "agent/stream_events.hpp"

#include <nlohmann/json.hpp>

#include "agent/round_budget.hpp"
#include "app/app.hpp"

namespace vellumora::agent {

void StreamEventSink::operator()(const Json& payload) const {
    if (app) app->emit(event, payload);
}

void agent_stream_chunk(std::atomic<bool>& text_sent, const StreamEventSink& sink,
                        std::string_view delta) {
    if (delta.empty()) return;
    text_sent.store(true, std::memory_order_seq_cst);
    sink(Json{{"type", "chunk"}, {"delta", delta}});
}

Json stream_final_payload(bool cancelled, std::string_view answer,
                          const std::optional<std::string>& thinking,
                          std::string_view finish_reason) {
    Json out;
    out["type"] = cancelled ? "cancelled" : "done";
    out["answer"] =
        cancelled ? std::string(answer) : append_length_cutoff_note(answer, finish_reason);
    out["thinking"] = thinking ? Json(*thinking) : Json(nullptr);
    return out;
}

}  // namespace vellumora::agent
