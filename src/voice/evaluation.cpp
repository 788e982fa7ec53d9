/*
 * Has a language model grade a speaking transcript and turns the answer into a VoiceEvalResult.
 * voice_llm_eval runs the whole path: eval_prompt joins the fixed instructions, the measurements
 * and the transcript, voice_llm_complete sends them and strips the model's reasoning, and
 * eval_from_reply cuts out the JSON and parses it. A failure in the request, the extraction or the
 * parsing comes back as an error and is also written to stderr. The functions keep no state
 * between calls.
 */
#include "voice/evaluation.hpp"

#include <cstdio>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "llm/chat.hpp"

namespace vellumora::voice {

// Removes each closed think block together with the ASCII whitespace after it, then trims the
// result. For "A ", a block, two spaces and "B", the kept parts "A " and "B" join to "A B". It
// stops at a block that is never closed, or at a closing tag that comes before the next opening
// one, and keeps the rest as it stands, tags included.
std::string voice_strip_think(std::string_view text) {
    std::string out;
    std::string_view rest = text;
    while (true) {
        const auto open = rest.find("<think>");
        const auto close = rest.find("</think>");
        if (open == std::string_view::npos || close == std::string_view::npos || open > close) break;
        out.append(rest.substr(0, open));
        // 8 is the length of the closing tag, so the rest starts right behind it.
        rest = rest.substr(close + 8);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' ||
                                 rest.front() == '\n' || rest.front() == '\r')) {
            rest.remove_prefix(1);
        }
    }
    out.append(rest);
    return trim_unicode(out);
}

namespace {

// Each array entry becomes one line of the prompt, and an empty entry a blank line; neighbouring
// literals without a comma between them form one entry. The ten key names are the ones
// read_eval_in looks up, so a rename has to be made in both places. The overall band is taken from
// the model's answer, not computed here from the other four.
constexpr std::string_view kInstructions[] = {
    "You are an IELTS Speaking examiner. Evaluate the candidate's transcript using the four "
    "official band descriptors. Each band is 1.0–9.0 in 0.5 increments. Output ONLY a JSON "
    "object — no markdown fences, no extra text.",
    "",
    "IELTS band-descriptor reminders (abbreviated):",
    "- 9.0: fluent without effort, fully accurate, sophisticated lexis, natural pronunciation",
    "- 7.0: extended discourse with occasional repetition; good lexical range with some "
    "less-common items; wide grammar range with mostly accurate complex structures; clear "
    "pronunciation, no strain on listener",
    "- 6.0: willing to speak at length though hesitation breaks coherence; resource sufficient "
    "with paraphrasing; mix of simple and complex with errors; generally understandable",
    "- 5.0: usually maintains flow but uses repetition/self-correction; limited resource forcing "
    "repetition; basic structures with limited range; pronunciation conveys meaning despite "
    "mispronunciations",
    "- 4.0: cannot respond without noticeable pauses; basic vocabulary; basic structures with "
    "frequent errors; pronunciation causes some strain",
    "",
    "CRITICAL: Your JSON MUST contain EXACTLY these 10 keys in this order. Do NOT omit ANY key. "
    "Do NOT add extra keys. Every Band is a number, every Feedback is a non-empty string:",
    "1) fluencyBand  2) fluencyFeedback  3) lexicalBand  4) lexicalFeedback  5) grammarBand  "
    "6) grammarFeedback  7) pronunciationBand  8) pronunciationFeedback  9) overallBand  "
    "10) overallFeedback",
    "",
    "Format (exact shape):",
    R"({"fluencyBand":N.N,"fluencyFeedback":"...","lexicalBand":N.N,"lexicalFeedback":"...",)"
    R"("grammarBand":N.N,"grammarFeedback":"...","pronunciationBand":N.N,)"
    R"("pronunciationFeedback":"...","overallBand":N.N,"overallFeedback":"..."})",
    "",
    "Scoring rules:",
    "- fluencyBand: speech rate naturalness, hesitation, self-correction, coherence of discourse.",
    "Use the acoustic measurements as evidence (very low wpm or many long pauses → cap below 7).",
    "- lexicalBand: range and precision of vocabulary; use of less-common items; collocation; "
    "paraphrasing.",
    "- grammarBand: range and accuracy of structures; complex sentences; error density.",
    "- pronunciationBand: clarity inferred from acoustic measurements + presence/absence of likely "
    "mispronunciation (judged from any garbled transcript regions). If no acoustic data given, "
    "default to 6.0 and note the limitation.",
    "- overallBand: average of the four, rounded to nearest 0.5.",
    "- Each *Feedback string: 1–3 concise English sentences with 1 concrete improvement target.",
};

// The first `count` characters (Unicode scalar values) of the text.
std::string_view first_chars(std::string_view text, std::size_t count) {
    // Steps from lead byte to lead byte, which relies on valid UTF-8. With count 2, "aé한" advances
    // 1 and then 2 bytes, so 3 of its 6 bytes are returned and no character is split.
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size() && n < count; ++n) {
        const auto c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    // A last character with missing bytes can carry i past the end, so it is held to the text's
    // size.
    return text.substr(0, std::min(i, text.size()));
}

}  // namespace

std::string eval_prompt(std::string_view transcript, const std::optional<AcousticFeatures>& acoustic) {
    std::string prompt;
    for (const auto line : kInstructions) {
        prompt.append(line);
        prompt += '\n';
    }
    prompt += '\n';
    // Without measurements the block is left out entirely, and the instructions then tell the
    // model to default pronunciation to 6.0.
    if (acoustic) {
        // A finite float prints at most 39 digits before the point, so the filled block stays
        // under 512 bytes, and snprintf would cut the text rather than overrun. Rates and pauses
        // are rounded to whole numbers: 128.4 wpm appears as 128.
        char block[512];
        std::snprintf(block, sizeof block,
                      "Acoustic measurements (objective evidence):\n- speech rate: %.0f wpm "
                      "(typical native: 130–160)\n- long pauses (>1.5s): %u occurrences\n- "
                      "average pause: %.0f ms\n- filler tokens (um/uh/er/hmm): %u\n- total "
                      "speaking time: %.1f s, %u words\n\n",
                      static_cast<double>(acoustic->speech_rate_wpm), acoustic->long_pause_count,
                      static_cast<double>(acoustic->avg_pause_ms), acoustic->filler_count,
                      static_cast<double>(acoustic->user_speech_seconds),
                      acoustic->user_word_count);
        prompt += block;
    }
    prompt += "Transcript:\n";
    prompt.append(transcript);
    return prompt;
}

Result<std::string> voice_llm_complete(const llm::ActiveProvider& provider,
                                       const std::vector<llm::WireMessage>& messages,
                                       std::uint32_t max_tokens, float temperature) {
    llm::ChatRequestOptions options;
    options.max_tokens = max_tokens;
    options.temperature = temperature;
    options.top_p = 0.9f;
    options.repeat_penalty = 1.1f;
    options.presence_penalty = 0.3f;
    auto reply = llm::chat_completion(provider, messages, options);
    if (!reply) return std::unexpected(reply.error());
    // A reply without content becomes an empty string and still counts as success here. In an
    // evaluation it then fails in eval_from_reply for want of a JSON object.
    return voice_strip_think(reply->content.value_or(""));
}

Result<VoiceEvalResult> eval_from_reply(std::string_view reply,
                                        const std::optional<AcousticFeatures>& acoustic) {
    const auto json = extract_json_object(reply);
    if (!json) {
        // The limit counts characters, not bytes, so 300 Korean syllables take 900 bytes and the
        // error text stays valid UTF-8.
        const auto preview = first_chars(reply, 300);
        std::fprintf(stderr, "[voice_eval] no JSON object in response. preview: %.*s\n",
                     static_cast<int>(preview.size()), preview.data());
        return fail("LLM returned no JSON. Response: " + std::string(preview));
    }
    auto parsed = parse_voice_eval(*json);
    if (!parsed) {
        std::fprintf(stderr, "[voice_eval] JSON parse failed: %s\nJSON: %.*s\n",
                     parsed.error().text().c_str(), static_cast<int>(json->size()), json->data());
        return fail("JSON parse: " + parsed.error().text() + "\nJSON: " + std::string(*json));
    }
    // The caller's measurements replace whatever the model may have put under acoustic, and none
    // clears it, so the result never carries measurements made up by the model.
    parsed->acoustic = acoustic;
    return parsed;
}

Result<VoiceEvalResult> voice_llm_eval(const llm::ActiveProvider& provider,
                                       std::string_view transcript,
                                       const std::optional<AcousticFeatures>& acoustic) {
    std::fprintf(stderr, "[voice_eval] start: transcript_chars=%zu, acoustic=%s\n",
                 transcript.size(), acoustic ? "true" : "false");
    // Instructions and transcript travel together in a single user message; no system message is
    // sent.
    std::vector<llm::WireMessage> messages{{"user", eval_prompt(transcript, acoustic), {}, {}}};
    // The 700 tokens have to hold the complete JSON object, so longer feedback in the instructions
    // needs a higher limit here.
    auto reply = voice_llm_complete(provider, messages, 700, 0.3f);
    if (!reply) {
        std::fprintf(stderr, "[voice_eval] llm_reply failed: %s\n", reply.error().text().c_str());
        return std::unexpected(reply.error());
    }
    std::fprintf(stderr, "[voice_eval] llm_reply ok: %zu chars\n", reply->size());
    auto result = eval_from_reply(*reply, acoustic);
    // Only success is logged here, because eval_from_reply has already written its own failures to
    // stderr.
    if (result) std::fprintf(stderr, "[voice_eval] ok, overallBand=%g\n", result->overall_band);
    return result;
}

}  // namespace vellumora::voice
