/*
 * Draws a card's picture from a brief and records it. draw_card_image first reserves the card,
 * then checks settings, brief and card, sends the prompt to the image provider, writes the file,
 * and finally stores the record and removes the picture it replaced. The image request runs as a
 * pool task while the caller waits and polls the card's cancel flag. The map in CardImageJobs,
 * guarded by its lock, allows one draw per card at a time, and the job object frees the card when
 * it is destroyed.
 */
#include "card_content/card_image_draw.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "app/runtime.hpp"
#include "card_content/card_image_brief.hpp"
#include "core/http_client.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "vocabulary/card_images.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

// Bounds how long a raised cancel flag goes unnoticed while the request runs.
constexpr auto kCancelTick = std::chrono::milliseconds(150);
constexpr std::string_view kNoText =
    "Absolutely no text, letters, numbers, captions, signs with writing, labels or speech "
    "bubbles anywhere in the image.";

std::string_view style_text(llm::ImageStyle style) {
    switch (style) {
        case llm::ImageStyle::Illustration:
            return "Style: simple, friendly educational illustration with clean outlines, flat "
                   "colors and soft shading, like a modern language-learning flashcard. "
                   "Consistent and clear rather than artistic; no unnecessary detail.";
        case llm::ImageStyle::Photo:
            return "Style: natural, realistic photograph of an everyday real-world scene, good "
                   "natural light, ordinary people and objects, no artistic filters.";
        case llm::ImageStyle::LineDrawing:
            return "Style: clean ink line drawing with light flat colour, like an illustration "
                   "in an English grammar textbook; friendly people with clear facial "
                   "expressions (eyes, eyebrows, mouth) and readable hand gestures; simple "
                   "detailed props; white or very light background.";
    }
    return "";
}

// The areas kept plain leave room for the words the app lays over the picture, so the percentages
// have to fit where those words are drawn.
std::string_view layout_text(BriefTemplate t) {
    switch (t) {
        case BriefTemplate::Moment:
            return "Two people in one everyday moment, the speaker on the left, the listener on "
                   "the right, both fully visible with clear faces and hand gestures. Both stand "
                   "in the lower two-thirds of the picture. Keep the top third plain empty wall "
                   "or sky: no heads, no hair, no objects.";
        case BriefTemplate::Dialogue:
            return "Two people in one everyday moment, the speaker on the left, the listener on "
                   "the right, both fully visible with clear faces and hand gestures. They face "
                   "each other; the thing they talk about is between them. Both stand in the "
                   "lower two-thirds of the picture. Keep the top third plain empty wall or sky: "
                   "no heads, no hair, no objects.";
        case BriefTemplate::BeforeAfter:
            return "Two equal panels side by side separated by a thin white gutter, the same "
                   "place in both: the left panel before, the right panel after. Keep the top "
                   "20% of each panel and the bottom 14% of the picture plain.";
        case BriefTemplate::Timeline:
            return "One scene showing both actions at once. Keep the bottom 22% of the picture "
                   "plain empty floor with nothing in it.";
        case BriefTemplate::Contrast:
            return "Two equal panels side by side separated by a thin white gutter, the same two "
                   "people in both; the person who acts in each panel is slightly larger and in "
                   "front. Keep the bottom 20% of the picture plain.";
        case BriefTemplate::Sequence:
            return "Three equal panels side by side separated by thin white gutters, one step "
                   "each, left to right. Keep the bottom 26% of the picture plain.";
        case BriefTemplate::Labelled:
            return "One simple scene with each object clearly separated and fully visible. Keep "
                   "the bottom 22% of the picture plain.";
        case BriefTemplate::Thought:
            return "The person in the situation on the right; a large thought cloud on the left "
                   "containing what they think of, drawn inside the cloud as a small picture "
                   "with no words or letters. Keep the bottom 16% of the picture plain.";
    }
    return "";
}

// The image request on the blocking pool, watched every tick for the card's cancel flag. A
// raised flag aborts the transfer, which closes its connection; the answer waits for that.
Result<llm::GeneratedImage> generate_watched(Runtime& runtime,
                                             const llm::ImageProviderConfig& config,
                                             const std::string& prompt, const CardImageJob& job) {
    // Owned jointly by the waiting thread and the pool task, so neither can be left with a
    // destroyed mutex or result.
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::optional<llm::ProviderResult<llm::GeneratedImage>> result;
    };
    auto shared = std::make_shared<Shared>();
    auto signal = std::make_shared<AbortSignal>();
    runtime.spawn_blocking([shared, signal, config, prompt] {
        // The request runs without the lock, which leaves the waiter free to wake at each tick;
        // the lock is taken just to hand over the result.
        auto r = llm::generate_image(config, prompt, signal);
        {
            std::scoped_lock guard(shared->lock);
            shared->result = std::move(r);
        }
        shared->done.notify_all();
    });
    std::unique_lock guard(shared->lock);
    while (!shared->done.wait_for(guard, kCancelTick, [&] { return shared->result.has_value(); })) {
        if (job.cancelled()) {
            signal->raise();
            // Waiting for the aborted request keeps the card's job registered until the transfer
            // has ended, so a new draw for the same card cannot start beside it. The result is
            // thrown away.
            shared->done.wait(guard, [&] { return shared->result.has_value(); });
            return fail("cancelled");
        }
    }
    // Catches a cancel raised after the last tick: the finished image is dropped before anything
    // is written.
    if (job.cancelled()) return fail("cancelled");
    auto result = std::move(*shared->result);
    if (!result) return fail(image_error_text(result.error()));
    return std::move(*result);
}

}  // namespace

CardImageJob::CardImageJob(CardImageJobs& jobs, std::string card_id,
                           std::shared_ptr<std::atomic<bool>> flag)
    : jobs(&jobs), card_id(std::move(card_id)), flag(std::move(flag)) {}

// Runs when the owner drops the job, on success and on early return alike. It takes the jobs lock,
// so a job must not be destroyed while that lock is held, and `jobs` must outlive it.
CardImageJob::~CardImageJob() { jobs->release(card_id); }

// A null result means that the card is already being drawn. The flag is shared between the map and
// the job, so cancel can raise it without touching the job itself.
std::unique_ptr<CardImageJob> CardImageJobs::register_job(const std::string& card_id) {
    std::scoped_lock guard(lock);
    if (flags.contains(card_id)) return nullptr;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    flags.emplace(card_id, flag);
    return std::make_unique<CardImageJob>(*this, card_id, std::move(flag));
}

// Raises the flag and leaves the entry in place, as the job frees the card when it ends. A second
// call during the same draw also returns true.
bool CardImageJobs::cancel(const std::string& card_id) {
    std::scoped_lock guard(lock);
    auto it = flags.find(card_id);
    if (it == flags.end()) return false;
    it->second->exchange(true);
    return true;
}

void CardImageJobs::release(const std::string& card_id) {
    std::scoped_lock guard(lock);
    flags.erase(card_id);
}

// With a layout, its text replaces the one-subject sentence, which would contradict templates with
// several panels. An avoid list of " car ", "" and "dog" ends the prompt with "Do not show: car;
// dog.".
std::string build_image_prompt(std::string_view scene, const std::vector<std::string>& avoid,
                               llm::ImageStyle style, std::optional<BriefTemplate> layout) {
    std::string p(style_text(style));
    p += "\n\nPicture: " + trim_unicode(scene);
    if (layout) p += "\n\nLayout: " + std::string(layout_text(*layout));
    p += "\n\n";
    if (!layout) p += "One clear subject or moment, centered, uncluttered background. ";
    p += kNoText;
    std::string shown;
    for (const auto& a : avoid) {
        const std::string t = trim_unicode(a);
        if (t.empty()) continue;
        if (!shown.empty()) shown += "; ";
        shown += t;
    }
    if (!shown.empty()) p += "\nDo not show: " + shown + ".";
    return p;
}

Result<std::string> store_generated_image(const std::filesystem::path& folder,
                                          std::string_view bytes, std::string_view type) {
    if (type != "jpg" && type != "png" && type != "webp") {
        return fail("unsupported image type: " + std::string(type));
    }
    if (bytes.empty()) return fail("empty image");
    return vocabulary::write_card_media_file(folder, bytes, type);
}

void delete_replaced_card_image(const db::DbPool& pool, const std::filesystem::path& folder,
                                const std::string& previous) {
    // A file is kept when the count is unknown as well as when it is above zero, since another
    // card may still show it.
    auto refs = vocabulary::media_file_ref_count(pool, previous);
    if (!refs || *refs != 0) return;
    // Only a bare name inside the folder is ever removed.
    if (previous.empty() || previous.find('/') != std::string::npos || previous == "." ||
        previous == "..") {
        return;
    }
    // With an error code the removal does not throw; a failure is ignored, because the card
    // already has its new picture.
    std::error_code ec;
    std::filesystem::remove(folder / previous, ec);
}

// The prefix lets a caller tell a refused prompt from other failures by the text alone.
std::string image_error_text(const llm::ProviderError& error) {
    if (error.kind == llm::ProviderErrorKind::Refused) return "refused: " + error.message;
    return error.message;
}

Result<CardImageDraw> draw_card_image(Runtime& runtime, const db::DbPool& pool,
                                      platform::CredentialStore& secrets, CardImageJobs& jobs,
                                      const DrawRequest& request) {
    VisualBrief brief = request.brief;
    if (request.scene) {
        std::string scene = trim_unicode(*request.scene);
        if (!scene.empty()) brief = scene_or_empty(std::move(brief), std::move(scene));
    }
    // Held until the function returns, so a later error also frees the card.
    const auto job = jobs.register_job(request.card_id);
    if (!job) return fail("busy");

    const llm::ImageSettings settings = llm::load_image_settings();
    const llm::ImageProviderConfig config = TRY(llm::image_provider_defaults(secrets));
    const std::filesystem::path folder = TRY(vocabulary::card_media_dir());
    const std::string provider = config.backend == llm::ImageBackend::Gemini ? "gemini" : "openai";
    const llm::ImageStyle style = request.style.value_or(settings.style);

    if (brief.status != BriefStatus::Ok || trim_unicode(brief.scene).empty()) {
        return fail("not-drawable");
    }
    const BriefInput input = TRY(prepare_brief_input(pool, request.card_id));
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, request.card_id));
    // Refused before the request is sent, so no image is generated for a card that would not take
    // it.
    if (card.media_file && !request.replace) return fail("has-media");

    std::optional<Layer> layer;
    // The brief comes in with the request, so its layer is checked again. If it fails, the
    // template goes too, and the prompt falls back to a single picture without a layout.
    if (brief.template_kind && brief.layer) {
        if (auto valid = validate_layer(*brief.template_kind, *brief.layer, input.lang)) {
            layer = std::move(*valid);
        }
    }
    if (layer) {
        brief.layer = std::move(layer);
    } else {
        brief.template_kind.reset();
        brief.layer.reset();
    }

    const std::string prompt =
        build_image_prompt(brief.scene, brief.avoid, style, brief.template_kind);
    const auto image = TRY(generate_watched(runtime, config, prompt, *job));
    const std::string file = TRY(store_generated_image(folder, image.bytes, image.extension));

    // The fingerprint comes from the input read before the request. If one of its fields is edited
    // while the image is being made, the picture therefore shows as stale.
    vocabulary::CardImage record{file,
                                 provider,
                                 config.model,
                                 std::string(llm::image_style_name(style)),
                                 TRY(serialize_visual_brief(brief)),
                                 image_fingerprint(input),
                                 now_ms()};
    const auto previous = TRY(vocabulary::store_card_image(pool, request.card_id, record));
    // If the new file has the same name as the old, deleting the old would delete the new picture.
    // The removal comes after the record is stored, when the card has moved on to the new file.
    if (previous && *previous != file) delete_replaced_card_image(pool, folder, *previous);

    CardImageDraw out;
    out.file = file;
    out.path = TRY(vocabulary::card_media_path(file));
    out.info = TRY(card_image_info(pool, request.card_id));
    return out;
}

}  // namespace vellumora::card_content
