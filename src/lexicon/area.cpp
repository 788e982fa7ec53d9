#include "lexicon/area.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "lexicon/dict_setup.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/repair.hpp"

namespace vellumora::lexicon {

Result<void> install(AreaContext& ctx) {
    // A fresh data folder gets the built-in seed first, so that the set-up below has a file to
    // bring up to date. A program without a seed (an in-process test) goes on without one.
    if (auto seed = installed_seed_dictionary(); seed && metadata_readable(*seed)) {
        if (auto copied = install_seed_dictionary(ctx.data, *seed); !copied) {
            logging::diag("[dict_setup] seed copy failed: " + copied.error().text());
        } else if (*copied) {
            logging::diag("[dict_setup] dictionary.db created from the built-in seed");
        }
    }
    // Before any command can read the dictionary, so the first Lexicon holds this start's rows.
    setup_dictionary(ctx.data, builtin_dictionary_lists());
    ctx.app.states().manage(std::make_shared<Dictionary>(ctx.data));
    return {};
}

Result<void> start(AreaContext& ctx) {
    App& app = ctx.app;
    app.runtime().spawn_blocking(ctx.startup, [pool = app.states().state<AppState>().db,
                                               dictionary = app.states().shared<Dictionary>()] {
        (void)repair_silent_e_lemmas(*dictionary, pool);
    });
    return {};
}

}  // namespace vellumora::lexicon
