#pragma once
// A fake of the cloud proxy on 127.0.0.1, built on FakeHttpServer. Out of the box it answers
//   POST /v1/token             {"token":"tok-N"} (N = 1, 2, ... per token request), with
//                              "region":"fake-region" added when the body asks for "azure";
//   GET  /v1/prosody-endpoint  {"base_url":"<its own address>/prosody"};
//   POST /v1/usage             200 with an empty body;
// and the cloud job service behind that prosody address:
//   POST /prosody/v1/{kind}    {"id":"{kind}-N","status":"queued"} (N = 1, 2, ... per upload of
//                              that kind), or the scripted upload replies in order;
//   GET  /prosody/v1/{kind}/{id}  for each job a fresh run of the scripted status replies of its
//                              kind, the last repeating (by default {"status":"done"} with an
//                              empty result).
// A test replaces any of them with a scripted reply or sequence, and scripts further routes
// through server(). Every request is recorded.
//
// Point the program at it with env(): QUILLMERE_PROXY_URL set to the fake, PROSODY_API_BASE_URL
// and LEXICAL_API_BASE_URL unset, for the life of the returned object.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fakes/http_fake.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

inline constexpr const char* kTokenPath = "/v1/token";
inline constexpr const char* kProsodyEndpointPath = "/v1/prosody-endpoint";
inline constexpr const char* kUsagePath = "/v1/usage";
inline constexpr const char* kJobServicePath = "/prosody";

class FakeCloudProxy {
  public:
    FakeCloudProxy();

    [[nodiscard]] std::string base_url() const { return http.base_url(); }
    [[nodiscard]] FakeHttpServer& server() { return http; }

    // The environment that sends the program here; restored when the object goes.
    [[nodiscard]] std::vector<std::unique_ptr<ScopedEnv>> env() const;

    void token_reply(Reply reply);
    void token_replies(std::vector<Reply> replies);
    void prosody_reply(Reply reply);
    void prosody_replies(std::vector<Reply> replies);
    void usage_reply(Reply reply);
    // The replies to the uploads of one kind ("transcriptions", ...), in order, the last
    // repeating. A 2xx reply whose body has no "id" still registers the next job id.
    void job_upload_replies(const std::string& kind, std::vector<Reply> replies);
    // The status replies every job of the kind goes through; with several lists, the i-th job of
    // the kind takes the i-th list (the last list serving the rest).
    void job_status_replies(const std::string& kind, std::vector<Reply> replies);
    void job_status_scripts(const std::string& kind, std::vector<std::vector<Reply>> scripts);
    [[nodiscard]] std::string job_service_url() const { return base_url() + kJobServicePath; }
    // The uploads and the polls of a kind, in order.
    [[nodiscard]] std::vector<RecordedRequest> job_uploads(const std::string& kind) const;
    [[nodiscard]] std::vector<RecordedRequest> job_polls(const std::string& kind) const;

    [[nodiscard]] std::size_t token_count() const { return http.count("POST", kTokenPath); }
    [[nodiscard]] std::size_t prosody_count() const {
        return http.count("GET", kProsodyEndpointPath);
    }
    [[nodiscard]] std::size_t usage_count() const { return http.count("POST", kUsagePath); }
    // The requests received on one path, in order.
    [[nodiscard]] std::vector<RecordedRequest> received(const std::string& path) const;

  private:
    void serve_jobs(const std::string& kind);
    struct Jobs;
    std::shared_ptr<Jobs> jobs;
    FakeHttpServer http;
};

}  // namespace vellumora::testing
