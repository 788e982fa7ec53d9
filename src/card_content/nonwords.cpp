/*
 * Sorts out the lemmas that a chat model judges not to be English vocabulary. classify_nonwords
 * cuts the list into batches, and each batch goes through nonword_prompt, one model call and
 * parse_nonword_reply before the next one starts. The batch is passed to the parser again as a
 * filter, so the result can never hold a word that was not asked about.
 */
#include "card_content/nonwords.hpp"

#include <algorithm>
#include <set>

#include "card_content/analysis_model.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "llm/reply_extract.hpp"

namespace vellumora::card_content {

std::vector<std::vector<std::string>> nonword_batches(const std::vector<std::string>& lemmas,
                                                      std::size_t size) {
    // A step of 0 would keep the loop below on the same index for ever. With size 50, 120 lemmas
    // give batches of 50, 50 and 20; an empty list gives no batch.
    size = std::max<std::size_t>(size, 1);
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < lemmas.size(); i += size) {
        out.emplace_back(
            lemmas.begin() + static_cast<std::ptrdiff_t>(i),
            lemmas.begin() + static_cast<std::ptrdiff_t>(std::min(lemmas.size(), i + size)));
    }
    return out;
}

std::string nonword_prompt(const std::vector<std::string>& batch) {
    std::string words;
    for (const auto& w : batch) {
        if (!words.empty()) words += ", ";
        words += w;
    }
    return "From this list of words taken from video subtitles, pick the ones that are NOT English "
           "vocabulary:\n"
           "- proper nouns (people, places, works, brands) \u2014 e.g. \"varondeli\", "
           "\"brosquet\"\n"
           "- fragments of a multi-word term \u2014 e.g. \"kung\" and \"fu\" from \"kung fu\"\n"
           "- fillers or speech-recognition errors\n"
           "\n"
           "Keep real English words (even rare ones) OUT of your answer.\n"
           "\n"
           "Words: " +
           words +
           "\n"
           "\n"
           "Reply with ONLY a JSON array of the words to exclude, e.g. [\"kung\",\"fu\"]. If none "
           "qualify, reply [].";
}

// Takes the text from the first "[" to the last "]", so prose around the array does no harm. For
// the batch "Kung", "fu", the reply 'Here: ["kung ", "table"]' gives just "kung". Repeats in the
// reply are kept here and removed by classify_nonwords.
Result<std::vector<std::string>> parse_nonword_reply(std::string_view reply,
                                                     const std::vector<std::string>& batch) {
    const std::string t = llm::strip_think_tags(reply);
    const auto open = t.find('[');
    const auto close = t.rfind(']');
    if (open == std::string::npos || close == std::string::npos)
        return fail("no JSON array in model reply");
    // A reply such as "] [" has both brackets in the wrong order; the unsigned length computed
    // next would wrap around.
    if (close < open) return fail("malformed JSON array in model reply");
    auto parsed = parse_strict(std::string_view(t).substr(open, close - open + 1));
    Result<std::vector<std::string>> strings =
        parsed ? read_text_list(*parsed)
               : Result<std::vector<std::string>>(std::unexpected(parsed.error()));
    if (!strings)
        return fail("could not parse model reply as a JSON array: " + strings.error().text());
    std::set<std::string> asked;
    for (const auto& l : batch) asked.insert(to_lower_unicode(l));
    std::vector<std::string> out;
    for (const auto& s : *strings) {
        auto w = to_lower_unicode(trim_unicode(s));
        if (asked.contains(w)) out.push_back(std::move(w));
    }
    return out;
}

// All or nothing: the first batch that fails ends the run, and words found in earlier batches are
// discarded. An empty list returns before the provider is even checked.
Result<std::vector<std::string>> classify_nonwords(AnalysisModel& model,
                                                   const std::vector<std::string>& lemmas) {
    if (lemmas.empty()) return std::vector<std::string>{};
    TRY(model.check_provider());
    std::vector<std::string> found;
    for (const auto& batch : nonword_batches(lemmas, kNonwordBatch)) {
        llm::ChatRequestOptions options;
        options.max_tokens = 2000;
        options.temperature = 0.0f;
        options.timeout_secs = 60;
        const auto answer =
            TRY(model.chat({{"user", nonword_prompt(batch), std::nullopt, std::nullopt}}, options));
        // Either spelling of the finish reason means the token limit was hit. Tested before the
        // content, so the caller learns the real cause instead of getting a JSON error for half an
        // array.
        if (answer.finish_reason == "length" || answer.finish_reason == "max_tokens")
            return fail("the model's reply was cut off \u2014 try again or reduce the batch size");
        if (!answer.content) return fail("empty response from the model");
        for (auto& w : TRY(parse_nonword_reply(*answer.content, batch)))
            found.push_back(std::move(w));
    }
    // unique removes only neighbouring repeats, so the sort must come first. Repeats can come from
    // one reply or from lemmas in different batches that differ only in case.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace vellumora::card_content
