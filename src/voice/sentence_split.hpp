#pragma once
// Cutting the tutor's reply into sentences so speech can start with the first one: the streamed
// form (each chunk as it arrives, thinking sections held back) and the whole-reply form.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::voice {

// The byte index where the buffer's first sentence ends: after "!", "?" or a "." not followed by
// another ".", at the buffer's end or before a space, line feed or carriage return. A buffer of
// 80 bytes or more without one is cut after its first "," that ends it or precedes a space.
[[nodiscard]] std::optional<std::size_t> find_sentence_end(std::string_view buffer);

// The sentences of a whole reply. "." "!" "?" "。" "！" "？" end one at the text's end or before
// white space, but not inside "<…>" tags or "[…]" brackets.
[[nodiscard]] std::vector<std::string> sentence_split(std::string_view text);

// The streaming state of one reply: hands each complete sentence to `emit` as chunks arrive.
struct StreamingSentences {
    std::function<void(std::string)> emit;
    std::string full_text;
    std::string sentence_buffer;

    // One chunk of the model's answer, in order. Nothing inside an open "<think>" section is
    // spoken.
    void on_chunk(std::string_view chunk);
    // The end of the stream: the rest of the buffer, when not blank, as a last sentence.
    void finish();
};

}  // namespace vellumora::voice
