#include "fakes/lexical_service.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace vellumora::testing {

FakeLexicalService::FakeLexicalService() { replies({Reply{.status = 0}}); }

Reply FakeLexicalService::echo(const RecordedRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return Reply{.status = 400, .body = "bad json"};
    nlohmann::json items = nlohmann::json::array();
    for (const auto& s : body["sentences"]) {
        std::string text = s["text"].get<std::string>();
        std::string lemma = text;
        for (auto& c : lemma) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        items.push_back({{"subtitle_id", s["id"]}, {"lemma", lemma}, {"pos", "NOUN"},
                         {"kind", "word"}, {"surface", text}, {"start_ms", s["start_ms"]}});
    }
    return Reply{.body = nlohmann::json{{"items", items}}.dump()};
}

void FakeLexicalService::replies(std::vector<Reply> scripted) {
    auto script = std::make_shared<std::vector<Reply>>(std::move(scripted));
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    http.on("POST", kLexicalAnalysesPath, [script, next](const RecordedRequest& r) {
        const auto i = std::min(next->fetch_add(1), script->size() - 1);
        const Reply& reply = (*script)[i];
        if (reply.status == 0) {
            Reply echoed = echo(r);
            echoed.delay = reply.delay;
            return echoed;
        }
        return reply;
    });
}

}  // namespace vellumora::testing
