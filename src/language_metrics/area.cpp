/*
 * Ties the language metrics to the program's life: install registers the shared batch control and
 * the speaker merge handler, and stop raises the flag in that control.
 */
#include "language_metrics/area.hpp"

#include <memory>

#include "language_metrics/source.hpp"
#include "language_metrics/store.hpp"
#include "subtitles/speakers.hpp"

namespace vellumora::language_metrics {
namespace {

class SpeakerMerge final : public subtitles::SpeakerMetricsMerge {
  public:
    // Works on the caller's connection, so the merge belongs to any transaction already open
    // there.
    Result<void> merge_speaker_metrics(db::Connection& conn, const std::string& source_id,
                                       const std::string& target_id) override {
        return merge_speaker_rows(conn, source_id, target_id);
    }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage(std::make_shared<BatchControl>());
    ctx.app.states().manage<subtitles::SpeakerMetricsMerge>(std::make_shared<SpeakerMerge>());
    return {};
}

void stop(App& app) {
    // Does nothing when no control is registered, so a stop without a prior install is harmless.
    if (auto control = app.states().try_get<BatchControl>()) control->stop.store(true);
}

}  // namespace vellumora::language_metrics
