/*
 * Sends the prompts of card content to whichever language model provider is ready, picks their
 * sampling temperature and splits a sentence whose target the model marked. A request goes from
 * provider lookup through message building to one chat call, and the first step that fails returns
 * its error. The sentence split and the temperature helpers stand apart from the request: callers
 * put the temperature into the CardChat themselves. No state is kept between calls.
 */
#include "card_content/card_chat.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/text.hpp"
#include "llm/chat.hpp"
#include "llm/llm.hpp"
#include "llm/llm_provider.hpp"
#include "llm/local_server.hpp"

namespace vellumora::card_content {
namespace {

std::size_t count_occurrences(std::string_view s, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = s.find(needle); at != std::string_view::npos;
         at = s.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

void remove_all(std::string& s, std::string_view needle) {
    for (auto at = s.find(needle); at != std::string::npos; at = s.find(needle, at)) {
        s.erase(at, needle.size());
    }
}

// Splits at runs of Unicode white space and joins the pieces with single spaces.
std::string collapse_space(std::string_view s) {
    std::string out;
    bool pending_space = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        const char32_t c = code_point_at(s, i, len);
        if (len == 0) {
            // A length of 0 means no code point could be read here; the byte is copied unchanged,
            // and stepping by 1 keeps the loop from standing still.
            len = 1;
        } else if (is_unicode_space(c)) {
            // Leading space is dropped because nothing is out yet, and trailing space because a
            // pending space is written only before the next visible piece.
            pending_space = !out.empty();
            i += len;
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

MarkedSentence parse_marked_sentence(std::string_view text) {
    std::optional<std::string> candidate;
    if (count_occurrences(text, "[[") == 1 && count_occurrences(text, "]]") == 1) {
        const auto open = text.find("[[");
        const auto close = text.find("]]");
        // Rejects "]] a [[", where the closing pair comes first.
        if (close >= open + 2) {
            const std::string_view mark =
                trim_unicode_view(text.substr(open + 2, close - open - 2));
            if (!mark.empty()) candidate = std::string(mark);
        }
    }
    std::string plain(text);
    remove_all(plain, "[[");
    remove_all(plain, "]]");
    MarkedSentence out{collapse_space(plain), std::nullopt};
    if (candidate && out.text.find(*candidate) != std::string::npos)
        out.marked = std::move(candidate);
    return out;
}

float card_llm_temperature(llm::LlmState& llm, const llm::ModelsFolder& models) {
    const auto path = llm::current_model_path(llm, models);
    if (!path) return 0.6f;
    return llm::local_model_temperature(std::filesystem::path(*path).filename().string());
}

Result<std::optional<std::string>> send_card_chat(platform::CredentialStore& secrets,
                                                  const llm::ModelsFolder& models,
                                                  const CardChat& chat) {
    const llm::ActiveProvider provider = TRY(llm::resolve_ready_provider(secrets, models));
    std::vector<llm::WireMessage> messages;
    if (chat.system) messages.push_back(llm::WireMessage{"system", *chat.system, {}, {}});
    messages.push_back(llm::WireMessage{"user", chat.user, {}, {}});
    llm::ChatRequestOptions options;
    options.max_tokens = chat.max_tokens;
    options.temperature = chat.temperature;
    options.json_mode = chat.json_mode;
    options.timeout_secs = chat.timeout_secs;
    auto reply = TRY(llm::chat_completion(provider, messages, options));
    if (!reply.content || reply.content->empty()) return std::optional<std::string>{};
    return std::move(reply.content);
}

float capped_card_temperature(llm::LlmState& llm, const llm::ModelsFolder& models) {
    // A model at 0.6 is brought down to 0.4; one at 0.2 stays there.
    return std::min(card_llm_temperature(llm, models), 0.4f);
}

}  // namespace vellumora::card_content
