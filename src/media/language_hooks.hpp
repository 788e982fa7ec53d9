#pragma once
// What a change of a library item's language asks of the areas that follow it: the vocabulary
// area brings the item's cards that take their language from the item in line with it. That area
// registers an implementation as a state object; the stores that change an item's language take
// it as an argument from their callers, who look it up. Without one, only the item changes.

#include <cstdint>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
}

namespace vellumora::media {

class ItemLanguageHooks {
  public:
    virtual ~ItemLanguageHooks() = default;
    // Called after item `video_id`'s language columns changed, on the connection (and inside the
    // transaction, if any) that changed them; its error becomes the change's error.
    [[nodiscard]] virtual Result<void> item_language_changed(db::Connection& conn,
                                                             std::int64_t video_id) = 0;
};

}  // namespace vellumora::media
