#pragma once
// A fake of the cloud proxy on 127.0.0.1, built on FakeHttpServer. Out of the box it answers
//   POST /v1/token             {"token":"tok-N"} (N = 1, 2, ... per token request), with
//                              "region":"fake-region" added when the body asks for "azure";
//   GET  /v1/prosody-endpoint  {"base_url":"<its own address>/prosody"};
//   POST /v1/usage             200 with an empty body.
// A test replaces any of them with a scripted reply or sequence, and scripts further routes (the
// job endpoints) through server(). Every request is recorded.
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

    [[nodiscard]] std::size_t token_count() const { return http.count("POST", kTokenPath); }
    [[nodiscard]] std::size_t prosody_count() const {
        return http.count("GET", kProsodyEndpointPath);
    }
    [[nodiscard]] std::size_t usage_count() const { return http.count("POST", kUsagePath); }
    // The requests received on one path, in order.
    [[nodiscard]] std::vector<RecordedRequest> received(const std::string& path) const;

  private:
    FakeHttpServer http;
};

}  // namespace vellumora::testing
