#pragma once
// A fake of the cloud lexical service on 127.0.0.1: POST /v1/lexical-analyses answers, by
// default, one "word" item per sentence of the request (lemma = the sentence's text lower-cased,
// surface = the text, pos "NOUN", the sentence's id and start). A test scripts other replies
// (statuses, malformed bodies, stalls) in order, the last repeating, and reads what was sent.

#include <cstddef>
#include <string>
#include <vector>

#include "fakes/http_fake.hpp"

namespace vellumora::testing {

inline constexpr const char* kLexicalAnalysesPath = "/v1/lexical-analyses";

class FakeLexicalService {
  public:
    FakeLexicalService();
    [[nodiscard]] std::string base_url() const { return http.base_url(); }
    // Replies in order; an entry with status 0 stands for the default echo.
    void replies(std::vector<Reply> replies);
    [[nodiscard]] std::vector<RecordedRequest> requests() const { return http.requests(); }
    [[nodiscard]] std::size_t count() const { return http.count("POST", kLexicalAnalysesPath); }
    // The default reply to one request body.
    [[nodiscard]] static Reply echo(const RecordedRequest& request);

  private:
    FakeHttpServer http;
};

}  // namespace vellumora::testing
