#pragma once
// A fake of the speech-assessment service on 127.0.0.1, built on FakeHttpServer. The program is
// pointed at it for the object's life (development builds let tests replace the service's
// origin). Out of the box it answers a detailed assessment; a test scripts other replies with
// reply(), and reads what was sent with requests().

#include <chrono>
#include <string>
#include <vector>

#include "fakes/http_fake.hpp"
#include "practice/azure_speech.hpp"

namespace vellumora::testing {

inline constexpr const char* kAzureAssessPath =
    "/speech/recognition/conversation/cognitiveservices/v1";

// A detailed reply: "NBest"[0] with the four scores, "ProsodyScore", and "Words" with their
// "Phonemes".
inline Reply azure_detailed_reply(const std::string& pron_score = "80") {
    return Reply{.body = R"({"RecognitionStatus":"Success","DisplayText":"Hi.","Offset":0,)"
                         R"("Duration":5000000,"NBest":[{"Confidence":0.9,"Lexical":"hi",)"
                         R"("AccuracyScore":91.5,"FluencyScore":88,"CompletenessScore":100,)"
                         R"("PronScore":)" +
                         pron_score +
                         R"(,"ProsodyScore":72.5,)"
                         R"("Words":[{"Word":"hi","AccuracyScore":91.5,"ErrorType":"None",)"
                         R"("Phonemes":[{"Phoneme":"h","AccuracyScore":95},)"
                         R"({"Phoneme":"aɪ","AccuracyScore":88}]}]}]})"};
}
inline Reply azure_no_nbest_reply() {
    return Reply{.body = R"({"RecognitionStatus":"InitialSilenceTimeout","Offset":0})"};
}
inline Reply azure_unauthorized_reply() {
    return Reply{.status = 401, .body = "Unauthorized", .content_type = "text/plain"};
}
inline Reply azure_not_json_reply() {
    return Reply{.body = "<html>busy</html>", .content_type = "text/html"};
}
inline Reply azure_late_reply(std::chrono::milliseconds delay) {
    Reply r = azure_detailed_reply();
    r.delay = delay;
    return r;
}

class FakeAzureSpeech {
  public:
    FakeAzureSpeech() {
        reply(azure_detailed_reply());
        practice::set_azure_speech_origin_for_tests(http.base_url());
    }
    ~FakeAzureSpeech() { practice::set_azure_speech_origin_for_tests(""); }
    FakeAzureSpeech(const FakeAzureSpeech&) = delete;
    FakeAzureSpeech& operator=(const FakeAzureSpeech&) = delete;

    void reply(Reply r) { http.on("POST", kAzureAssessPath, std::move(r)); }
    [[nodiscard]] std::vector<RecordedRequest> requests() const { return http.requests(); }
    [[nodiscard]] FakeHttpServer& server() { return http; }

  private:
    FakeHttpServer http;
};

}  // namespace vellumora::testing
