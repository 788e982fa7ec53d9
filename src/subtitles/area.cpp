/*
 * Sets up the speakers' side of the application: it clears leftover temporary pictures and
 * registers the object through which an item's deletion has its speakers recounted.
 */
#include "subtitles/area.hpp"

#include <memory>
#include <vector>

#include "core/files.hpp"
#include "media/deletion_hooks.hpp"
#include "subtitles/speaker_pictures.hpp"
#include "subtitles/speakers.hpp"

namespace vellumora::subtitles {
namespace {

class ItemSpeakers final : public media::ItemSpeakerKeeper {
  public:
    Result<void> recount_item_speakers(db::Connection& conn,
                                       std::span<const std::string> speaker_ids,
                                       std::int64_t now) override {
        // Runs on the caller's connection, so the recount belongs to whatever transaction is open
        // there.
        return recount_deleted_item_speakers(
            conn, std::vector<std::string>(speaker_ids.begin(), speaker_ids.end()), now);
    }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    // Speaker pictures a killed write left under their temporary names.
    if (auto folder = speaker_images_dir()) {
        // Runs only when the folder is known; otherwise the clearing is skipped and installation
        // still succeeds.
        remove_abandoned_temporaries(*folder, is_speaker_image_file_name);
    }
    ctx.app.states().manage<media::ItemSpeakerKeeper>(std::make_shared<ItemSpeakers>());
    return {};
}

}  // namespace vellumora::subtitles
