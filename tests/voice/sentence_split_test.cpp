// Cutting the tutor's reply into sentences, streamed and whole.

#include "voice/sentence_split.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora::voice {
namespace {

using Sentences = std::vector<std::string>;

// Feeds the chunks in order and collects what emit receives. finish() has to come last: it
// releases the text still waiting for an end, such as the "Ok" in "Wait... what? Ok".
Sentences stream(const std::vector<std::string>& chunks) {
    Sentences out;
    StreamingSentences s;
    s.emit = [&](std::string sentence) { out.push_back(std::move(sentence)); };
    for (const auto& c : chunks) s.on_chunk(c);
    s.finish();
    return out;
}

TEST(StreamingSentences, QueuesEachSentenceOnceItEnds) {
    // The first sentence spans two chunks and is released by the space after its full stop; that
    // space is not carried into "How are you?".
    EXPECT_EQ(stream({"Hello", " world. How", " are you?"}),
              (Sentences{"Hello world.", "How are you?"}));
    EXPECT_EQ(stream({"<think>plan", "</think>Hi there."}), (Sentences{"Hi there."}));
    EXPECT_EQ(stream({"Wait... what? Ok"}), (Sentences{"Wait...", "what?", "Ok"}));
    EXPECT_EQ(stream({"v1.2 is out"}), (Sentences{"v1.2 is out"}));
}

TEST(FindSentenceEnd, CutsALongSentenceAtAComma) {
    EXPECT_EQ(find_sentence_end(std::string(76, 'a') + ", b"), std::nullopt);  // 79 bytes
    // The comma rule starts at 80 bytes of text. The result is the offset just past the comma: 77
    // letters plus the comma give 78.
    EXPECT_EQ(find_sentence_end(std::string(77, 'a') + ", b"), 78u);           // 80 bytes
    EXPECT_EQ(find_sentence_end(std::string(79, 'a') + ","), 80u);
    EXPECT_EQ(find_sentence_end("short, b"), std::nullopt);
    EXPECT_EQ(find_sentence_end("Hi!"), 3u);
    EXPECT_EQ(find_sentence_end("Hi!\tno"), std::nullopt);
}

TEST(SentenceSplit, KeepsTagsBracketsAndUnspacedTerminatorsTogether) {
    // A full stop inside square brackets or a tag does not cut, and neither does a terminator with
    // no space after it, so "Hi.Bye." stays one sentence. Blank text gives an empty list.
    const std::pair<std::string, Sentences> cases[] = {
        {"[sighs. softly] Fine. Next.", {"[sighs. softly] Fine.", "Next."}},
        {"<break time=\"1.5s\"/> Go. Stop!", {"<break time=\"1.5s\"/> Go.", "Stop!"}},
        {"Hi.Bye.", {"Hi.Bye."}},
        {"こんにちは。元気？", {"こんにちは。元気？"}},
        {"  ", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(sentence_split(text), want) << text;
}

}  // namespace
}  // namespace vellumora::voice
