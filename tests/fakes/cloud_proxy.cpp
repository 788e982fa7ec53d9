#include "fakes/cloud_proxy.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

namespace vellumora::testing {

FakeCloudProxy::FakeCloudProxy() {
    auto issued = std::make_shared<std::atomic<int>>(0);
    http.on("POST", kTokenPath, [issued](const RecordedRequest& req) {
        nlohmann::json reply = {{"token", "tok-" + std::to_string(++*issued)}};
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_object() && body.value("service", "") == "azure") {
            reply["region"] = "fake-region";
        }
        return Reply{.body = reply.dump()};
    });
    http.on("GET", kProsodyEndpointPath,
            Reply{.body = nlohmann::json{{"base_url", base_url() + "/prosody"}}.dump()});
    http.on("POST", kUsagePath, Reply{.body = "", .content_type = ""});
}

std::vector<std::unique_ptr<ScopedEnv>> FakeCloudProxy::env() const {
    std::vector<std::unique_ptr<ScopedEnv>> out;
    out.push_back(std::make_unique<ScopedEnv>("QUILLMERE_PROXY_URL", base_url()));
    out.push_back(std::make_unique<ScopedEnv>("PROSODY_API_BASE_URL", std::nullopt));
    out.push_back(std::make_unique<ScopedEnv>("LEXICAL_API_BASE_URL", std::nullopt));
    return out;
}

void FakeCloudProxy::token_reply(Reply reply) { http.on("POST", kTokenPath, std::move(reply)); }
void FakeCloudProxy::token_replies(std::vector<Reply> replies) {
    http.on_sequence("POST", kTokenPath, std::move(replies));
}
void FakeCloudProxy::prosody_reply(Reply reply) {
    http.on("GET", kProsodyEndpointPath, std::move(reply));
}
void FakeCloudProxy::prosody_replies(std::vector<Reply> replies) {
    http.on_sequence("GET", kProsodyEndpointPath, std::move(replies));
}
void FakeCloudProxy::usage_reply(Reply reply) { http.on("POST", kUsagePath, std::move(reply)); }

std::vector<RecordedRequest> FakeCloudProxy::received(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : http.requests()) {
        if (r.path == path) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace vellumora::testing
