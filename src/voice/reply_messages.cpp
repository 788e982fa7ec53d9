/*
 * Prepares what the model is asked: a system prompt fitted to the study language and the live
 * document, followed by a window of recent history. After the answer, push_assistant_message
 * updates that history for the next request.
 */
#include "voice/reply_messages.hpp"

#include "core/text.hpp"
#include "language/content_lang.hpp"

namespace vellumora::voice {

std::string study_language_prompt(std::string_view system_prompt, std::string_view code) {
    const auto* lang = language::content_lang_by_code(code);
    std::string out(system_prompt);
    // English and unknown codes return the prompt unchanged, so callers can pass a code without
    // checking it first.
    if (!lang || lang->code == "en") return out;
    const std::string name(lang->english_name);
    out += "\n\n# Study language: " + name + "\nThe learner is practicing " + name +
           ". Speech recognition listens for " + name + " and your replies are spoken by a " +
           name + " voice, so converse in " + name +
           " only. This takes precedence over any instruction above to match the user's "
           "language. Keep your " +
           name + " natural and suited to the learner's level.";
    return out;
}

std::vector<llm::WireMessage> build_llm_messages(std::string_view system_prompt,
                                                 std::string_view doc_context,
                                                 const std::vector<llm::WireMessage>& history) {
    std::string system(system_prompt);
    const std::string doc = trim_unicode(doc_context);
    // A document of white space alone counts as none, so the model is not told about an empty
    // page.
    if (!doc.empty()) {
        system +=
            "\n\nThe learner is editing a live study document as you talk. This is its CURRENT "
            "content (it may change between turns — always trust the latest version):\n\n---\n" +
            doc +
            "\n---\n\nRead it, react to what they've written or changed, and ground your "
            "coaching in it.";
    }
    std::vector<llm::WireMessage> out;
    out.push_back({"system", std::move(system), {}, {}});
    // With 45 messages from is 5, so messages 5 to 44 are sent; with 40 or fewer it is 0. The
    // system message comes on top of the 40.
    const std::size_t from = history.size() > kHistoryWindow ? history.size() - kHistoryWindow : 0;
    out.insert(out.end(), history.begin() + static_cast<std::ptrdiff_t>(from), history.end());
    return out;
}

bool push_assistant_message(std::vector<llm::WireMessage>& history, const std::string& reply) {
    if (!trim_unicode(reply).empty()) {
        history.push_back({"assistant", reply, {}, {}});
        return true;
    }
    // The role check keeps an earlier assistant message in place when no learner message is
    // waiting at the end.
    if (!history.empty() && history.back().role == "user") history.pop_back();
    return false;
}

}  // namespace vellumora::voice
