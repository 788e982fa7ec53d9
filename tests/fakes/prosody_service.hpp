#pragma once
// The prosody service on 127.0.0.1: "/v1/analyses" aligns the submitted text (one word per
// submitted word, times spread evenly over each segment, each with "align_score", "visual",
// "prosody", "syllables" and "phonemes") and answers a normalisation block; "/v1/comparisons"
// takes a job and answers its status polls from a script. Every request is recorded.
//
// Point the program at it with env(): PROSODY_API_BASE_URL set to the fake for the life of the
// returned object.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_fake.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

class FakeProsodyService {
  public:
    FakeProsodyService();

    [[nodiscard]] FakeHttpServer& server() { return http; }
    [[nodiscard]] std::unique_ptr<ScopedEnv> env() const;

    // How the analyses misbehave: one word more than submitted; the first word without "start";
    // a scripted reply in place of the alignment.
    bool extra_word = false;
    bool first_word_without_start = false;
    std::optional<Reply> analysis_override;

    // The status replies of the comparison job, in order, the last repeating.
    void comparison_polls(std::vector<Reply> replies);

    // The text fields of a multipart body in the order sent ("file" parts by their file name).
    static std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body);

  private:
    Reply analyse(const RecordedRequest& request) const;
    FakeHttpServer http;
};

}  // namespace vellumora::testing
