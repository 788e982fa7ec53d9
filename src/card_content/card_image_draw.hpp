#pragma once
// Drawing a card picture from its visual brief: the image prompt, the request to the configured
// image service while the card's cancel flag is read every 150 ms (a raised flag ends the
// transfer and frees its connection within one tick), the picture stored by content name in the
// card-media folder, made the card's media and recorded with its brief and fingerprint. One
// drawing per card at a time, through a process-wide registry of cancel flags.
//
// The registry's lock is held only for one lookup, insertion, removal or flag change. Blocking;
// safe from any thread.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_content/visual_brief.hpp"
#include "core/result.hpp"
#include "llm/image_provider.hpp"

namespace vellumora {
class Runtime;
}
namespace vellumora::db {
class DbPool;
}
namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::card_content {

class CardImageJobs;

// A running drawing's place in the registry; leaving it releases the card. The registry must
// outlive it.
class CardImageJob {
  public:
    CardImageJob(CardImageJobs& jobs, std::string card_id, std::shared_ptr<std::atomic<bool>> flag);
    ~CardImageJob();
    CardImageJob(const CardImageJob&) = delete;
    CardImageJob& operator=(const CardImageJob&) = delete;
    [[nodiscard]] bool cancelled() const { return flag->load(); }
    [[nodiscard]] const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return flag; }

  private:
    CardImageJobs* jobs;
    std::string card_id;
    std::shared_ptr<std::atomic<bool>> flag;
};

// The drawings that run, one per card: a state object of this area (registered by its
// install). Safe from any thread.
class CardImageJobs {
  public:
    // None while the card is being drawn.
    [[nodiscard]] std::unique_ptr<CardImageJob> register_job(const std::string& card_id);
    // True when a drawing of the card runs and is now flagged to stop.
    [[nodiscard]] bool cancel(const std::string& card_id);

  private:
    friend class CardImageJob;
    void release(const std::string& card_id);

    std::mutex lock;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> flags;
};

[[nodiscard]] std::string build_image_prompt(std::string_view scene,
                                             const std::vector<std::string>& avoid,
                                             llm::ImageStyle style,
                                             std::optional<BriefTemplate> layout);
// "unsupported image type: {type}", "empty image", or the content name written.
[[nodiscard]] Result<std::string> store_generated_image(const std::filesystem::path& folder,
                                                        std::string_view bytes,
                                                        std::string_view type);
// Deletes the replaced file unless something still names it; errors are ignored.
void delete_replaced_card_image(const db::DbPool& pool, const std::filesystem::path& folder,
                                const std::string& previous);
// "refused: " and the service's text for a refusal; every other kind its own text.
[[nodiscard]] std::string image_error_text(const llm::ProviderError& error);

struct DrawRequest {
    std::string card_id;
    VisualBrief brief;
    std::optional<std::string> scene;
    bool replace = false;
    std::optional<llm::ImageStyle> style;
};

// The body of vocab_card_image_draw; the image request runs on the runtime's blocking pool.
[[nodiscard]] Result<CardImageDraw> draw_card_image(Runtime& runtime, const db::DbPool& pool,
                                                    platform::CredentialStore& secrets,
                                                    CardImageJobs& jobs,
                                                    const DrawRequest& request);

}  // namespace vellumora::card_content
