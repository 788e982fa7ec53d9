#include "fakes/prosody_service.hpp"

#include <sstream>

#include <nlohmann/json.hpp>

namespace vellumora::testing {

FakeProsodyService::FakeProsodyService() {
    http.on("POST", "/v1/analyses", [this](const RecordedRequest& r) { return analyse(r); });
    http.on("POST", "/v1/comparisons",
            Reply{.body = R"({"id":"job-1","status":"queued","queue_position":0})"});
}

std::unique_ptr<ScopedEnv> FakeProsodyService::env() const {
    return std::make_unique<ScopedEnv>("PROSODY_API_BASE_URL", http.base_url());
}

void FakeProsodyService::comparison_polls(std::vector<Reply> replies) {
    http.on_sequence("GET", "/v1/comparisons/job-1", std::move(replies));
}

std::vector<std::pair<std::string, std::string>> FakeProsodyService::form_fields(
    const std::string& body) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while ((at = body.find("name=\"", at)) != std::string::npos) {
        at += 6;
        const auto end = body.find('"', at);
        const std::string name = body.substr(at, end - at);
        const auto head_end = body.find("\r\n\r\n", end);
        const auto value = head_end + 4;
        const auto stop = body.find("\r\n--", value);
        const auto file = body.find("filename=\"", end);
        if (file != std::string::npos && file < head_end) {
            const auto fend = body.find('"', file + 10);
            out.emplace_back(name, body.substr(file + 10, fend - file - 10));
        } else {
            out.emplace_back(name, body.substr(value, stop - value));
        }
        at = stop;
    }
    return out;
}

Reply FakeProsodyService::analyse(const RecordedRequest& request) const {
    if (analysis_override) return *analysis_override;
    nlohmann::json segments = nlohmann::json::array();
    for (const auto& [name, value] : form_fields(request.body)) {
        if (name == "segments") segments = nlohmann::json::parse(value);
    }
    nlohmann::json out_segments = nlohmann::json::array();
    bool first = true;
    for (const auto& s : segments) {
        std::istringstream words(s["text"].get<std::string>());
        std::vector<std::string> list;
        for (std::string w; words >> w;) list.push_back(w);
        if (extra_word && out_segments.empty()) list.push_back("extra");
        const double start = s["start"], end = s["end"];
        const double step = list.empty() ? 0 : (end - start) / static_cast<double>(list.size());
        nlohmann::json out_words = nlohmann::json::array();
        for (std::size_t i = 0; i < list.size(); ++i) {
            nlohmann::json w{{"text", list[i]},
                             {"start", start + step * static_cast<double>(i)},
                             {"end", start + step * static_cast<double>(i + 1)},
                             {"align_score", 0.5},
                             {"visual", {{"contour", {1, 2}}, {"pitch_norm", 0.25}}},
                             {"prosody", {{"f0", 200}}},
                             {"syllables", nlohmann::json::array()},
                             {"phonemes", nlohmann::json::array()}};
            if (first && first_word_without_start) w.erase("start");
            first = false;
            out_words.push_back(std::move(w));
        }
        out_segments.push_back(
            {{"text", s["text"]}, {"start", start}, {"end", end}, {"words", std::move(out_words)}});
    }
    nlohmann::json reply{{"segments", std::move(out_segments)},
                         {"normalization",
                          {{"font_size", {{"p_low", 0.1}, {"p_high", 0.9}}},
                           {"color", {{"p_low", 100}, {"p_high", 300}}}}}};
    return Reply{.body = reply.dump()};
}

}  // namespace vellumora::testing
