#pragma once
// What a change of an item's cues asks of the areas that derive data from their texts and times:
// the lexicon drops the item's word tokens, which its next analysis rebuilds from the cues. That
// area registers an implementation as a state object; the cue edits take it as an argument from
// their callers, who look it up. Without one, only the cues change.

#include <cstdint>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
}

namespace vellumora::subtitles {

class CueHooks {
  public:
    virtual ~CueHooks() = default;
    // Called after cues of item `video_id` were added or had their text or times changed, on
    // the connection (and inside the transaction, if any) that changed them; its error becomes
    // the edit's error.
    [[nodiscard]] virtual Result<void> cues_changed(db::Connection& conn,
                                                    std::int64_t video_id) = 0;
};

}  // namespace vellumora::subtitles
