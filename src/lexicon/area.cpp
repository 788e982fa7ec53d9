#include "lexicon/area.hpp"

#include <filesystem>
#include <functional>
#include <optional>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "lexicon/dict_setup.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/repair.hpp"
#include "lexicon/tokens.hpp"
#include "subtitles/cue_hooks.hpp"

namespace vellumora::lexicon {

namespace {

class CueTokens final : public subtitles::CueHooks {
  public:
    Result<void> cues_changed(db::Connection& conn, std::int64_t video_id) override {
        return drop_lemma_tokens(conn, video_id);
    }
};

// A fresh data folder gets the built-in seed first, so that the set-up has a file to bring up
// to date. Copying 11 MB and importing the lists takes a noticeable part of a first start, so
// it runs in the background; the Dictionary makes every reader wait for it.
void prepare_dictionary(const std::filesystem::path& data,
                        const std::optional<std::filesystem::path>& seed) {
    if (seed) {
        if (auto copied = install_seed_dictionary(data, *seed); !copied) {
            logging::diag("[dict_setup] seed copy failed: " + copied.error().text());
        } else if (*copied) {
            logging::diag("[dict_setup] dictionary.db created from the built-in seed");
        }
    }
    setup_dictionary(data, builtin_dictionary_lists());
}

}  // namespace

Result<void> install(AreaContext& ctx) {
    // A program without a seed (an in-process test) and without a dictionary has nothing to
    // prepare: a file that appears later is read as it is.
    auto seed = installed_seed_dictionary();
    if (seed && !metadata_readable(*seed)) seed.reset();
    std::function<void()> prepare;
    if (seed || metadata_readable(ctx.data / kDictionaryFileName)) {
        prepare = [data = ctx.data, seed] { prepare_dictionary(data, seed); };
    }
    ctx.app.states().manage(std::make_shared<Dictionary>(ctx.data, std::move(prepare)));
    ctx.app.states().manage<subtitles::CueHooks>(std::make_shared<CueTokens>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    App& app = ctx.app;
    // The repair follows the set-up, so it sees this start's rows.
    app.runtime().spawn_blocking(ctx.startup, [pool = app.states().state<AppState>().db,
                                               dictionary = app.states().shared<Dictionary>()] {
        dictionary->prepare();
        (void)repair_silent_e_lemmas(*dictionary, pool);
    });
    return {};
}

}  // namespace vellumora::lexicon
