/*
 * Answers the proxy's token, endpoint and usage routes and plays a job service whose jobs come
 * into being as uploads arrive. The constructor installs the default routes; the setters either
 * replace a route or store scripts that the upload handler looks up later. Each upload takes the
 * next number of its kind, picks its reply and status script by that number, and registers a poll
 * route for the new job. The counters and scripts are shared between handler and setters under one
 * lock, so script a kind before its uploads are sent.
 */
#include "fakes/cloud_proxy.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace vellumora::testing {

// One lock guards all three maps. A kind with no entry, or an empty list, gets the default
// replies.
struct FakeCloudProxy::Jobs {
    std::mutex lock;
    std::map<std::string, int> uploads;                              // per kind
    std::map<std::string, std::vector<Reply>> upload_replies;        // per kind
    std::map<std::string, std::vector<std::vector<Reply>>> scripts;  // per kind
};

FakeCloudProxy::FakeCloudProxy() : jobs(std::make_shared<Jobs>()) {
    // The handler holds its own reference to the counter. It is incremented before use, so the
    // first token is tok-1.
    auto issued = std::make_shared<std::atomic<int>>(0);
    http.on("POST", kTokenPath, [issued](const RecordedRequest& req) {
        nlohmann::json reply = {{"token", "tok-" + std::to_string(++*issued)}};
        // With exceptions turned off, a malformed body parses to a discarded value. That is not an
        // object, so the request still gets a token, without a region.
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_object() && body.value("service", "") == "azure") {
            reply["region"] = "fake-region";
        }
        return Reply{.body = reply.dump()};
    });
    http.on("GET", kProsodyEndpointPath,
            Reply{.body = nlohmann::json{{"base_url", base_url() + "/prosody"}}.dump()});
    http.on("POST", kUsagePath, Reply{.body = "", .content_type = ""});
    for (const char* kind : {"transcriptions", "diarizations", "comparisons"}) serve_jobs(kind);
}

void FakeCloudProxy::serve_jobs(const std::string& kind) {
    const std::string path = std::string(kJobServicePath) + "/v1/" + kind;
    // The handler uses http and jobs through this. In the class jobs is declared before http, so
    // the server is destroyed first.
    http.on("POST", path, [this, kind, path](const RecordedRequest&) {
        std::vector<Reply> script;
        Reply reply;
        std::string id;
        {
            std::scoped_lock guard(jobs->lock);
            const int n = ++jobs->uploads[kind];
            id = kind + "-" + std::to_string(n);
            auto& replies = jobs->upload_replies[kind];
            if (replies.empty()) {
                reply = Reply{.body = nlohmann::json{{"id", id}, {"status", "queued"}}.dump()};
            } else {
                // The index is clamped to the last entry: with two replies, uploads 1, 2 and 3
                // take entries 0, 1 and 1.
                reply = replies[std::min<std::size_t>(n - 1, replies.size() - 1)];
            }
            auto& scripts = jobs->scripts[kind];
            if (scripts.empty()) {
                script = {Reply{.body = R"({"status":"done","result":{}})"}};
            } else {
                script = scripts[std::min<std::size_t>(n - 1, scripts.size() - 1)];
            }
        }
        // Registered before the upload is answered, so the client's first poll finds its route.
        // This happens whatever the reply's status: after a scripted failure for transcriptions-1,
        // the next job is transcriptions-2 and takes the second status list.
        http.on_sequence("GET", path + "/" + id, std::move(script));
        return reply;
    });
}

void FakeCloudProxy::job_upload_replies(const std::string& kind, std::vector<Reply> replies) {
    std::scoped_lock guard(jobs->lock);
    // Replacing the list does not reset the upload count. After two uploads, the next one takes
    // entry 2 of the new list, not entry 0.
    jobs->upload_replies[kind] = std::move(replies);
}

void FakeCloudProxy::job_status_replies(const std::string& kind, std::vector<Reply> replies) {
    // A single list serves every job, because the index is clamped to it.
    job_status_scripts(kind, {std::move(replies)});
}

void FakeCloudProxy::job_status_scripts(const std::string& kind,
                                        std::vector<std::vector<Reply>> scripts) {
    std::scoped_lock guard(jobs->lock);
    jobs->scripts[kind] = std::move(scripts);
}

std::vector<RecordedRequest> FakeCloudProxy::job_uploads(const std::string& kind) const {
    return received(std::string(kJobServicePath) + "/v1/" + kind);
}

std::vector<RecordedRequest> FakeCloudProxy::job_polls(const std::string& kind) const {
    // The closing slash keeps out the upload path itself, which job_uploads matches exactly.
    const std::string prefix = std::string(kJobServicePath) + "/v1/" + kind + "/";
    std::vector<RecordedRequest> out;
    for (auto& r : http.requests()) {
        if (r.method == "GET" && r.path.starts_with(prefix)) out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::unique_ptr<ScopedEnv>> FakeCloudProxy::env() const {
    std::vector<std::unique_ptr<ScopedEnv>> out;
    out.push_back(std::make_unique<ScopedEnv>("QUILLMERE_PROXY_URL", base_url()));
    out.push_back(std::make_unique<ScopedEnv>("PROSODY_API_BASE_URL", std::nullopt));
    out.push_back(std::make_unique<ScopedEnv>("LEXICAL_API_BASE_URL", std::nullopt));
    return out;
}

// This displaces the constructor's handler, and with it the tok-N numbering and the azure region.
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
