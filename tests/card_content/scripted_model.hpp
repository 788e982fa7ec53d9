#pragma once
// A scripted language model for the card analysis tests: a provider check that passes or fails,
// and chat replies taken in order (the last repeats), each an answer, an error or a throw; every
// call is recorded.

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "card_content/analysis_model.hpp"

namespace vellumora::testing {

struct Thrown {};

class ScriptedModel final : public card_content::AnalysisModel {
  public:
    using Step = std::variant<card_content::ModelAnswer, std::string, Thrown>;  // string: an error

    struct Call {
        std::vector<llm::WireMessage> messages;
        llm::ChatRequestOptions options;
    };

    std::optional<std::string> provider_error;
    std::vector<Step> steps;

    static Step answer(std::string content, std::string finish = "stop") {
        return card_content::ModelAnswer{std::move(content), std::move(finish)};
    }

    Result<void> check_provider() override {
        if (provider_error) return fail(*provider_error);
        return {};
    }

    Result<card_content::ModelAnswer> chat(const std::vector<llm::WireMessage>& messages,
                                           const llm::ChatRequestOptions& options) override {
        Step step;
        {
            std::scoped_lock guard(lock);
            calls.push_back({messages, options});
            step = steps.empty() ? Step{std::string("no reply scripted")}
                                 : steps[std::min(calls.size(), steps.size()) - 1];
        }
        if (std::holds_alternative<Thrown>(step)) throw std::runtime_error("scripted crash");
        if (const auto* e = std::get_if<std::string>(&step)) return fail(*e);
        return std::get<card_content::ModelAnswer>(step);
    }

    std::vector<Call> recorded() {
        std::scoped_lock guard(lock);
        return calls;
    }

  private:
    std::mutex lock;
    std::vector<Call> calls;
};

}  // namespace vellumora::testing
