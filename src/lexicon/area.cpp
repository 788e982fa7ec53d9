#include "lexicon/area.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "lexicon/dict_setup.hpp"
#include "lexicon/repair.hpp"

namespace vellumora::lexicon {

Result<void> install(AreaContext& ctx) {
    // Before any command can read the dictionary, so the first Lexicon holds this start's rows.
    setup_dictionary(ctx.data, builtin_dictionary_lists());
    return {};
}

Result<void> start(AreaContext& ctx) {
    App& app = ctx.app;
    app.runtime().spawn_blocking(ctx.startup,
                                 [pool = app.states().state<AppState>().db, data = ctx.data] {
                                     (void)repair_silent_e_lemmas(data, pool);
                                 });
    return {};
}

}  // namespace vellumora::lexicon
