/*
 * Registers the shell's state objects, starts its background work and ends it again. install()
 * fills the shared registry, start() takes the media session's state from it, and stop() ends the
 * reminders loop before the media session, passing over whichever was not registered.
 */
#include "shell/area.hpp"

#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"
#include "shell/media_session.hpp"
#include "shell/opened_files.hpp"
#include "shell/picked_files.hpp"
#include "shell/reminders.hpp"

namespace vellumora::shell {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(std::make_shared<KeepAwakeState>(states.shared<platform::KeepAwake>()));
    states.manage(std::make_shared<MediaSessionState>());
    states.manage(std::make_shared<RemindersState>());
    states.manage(std::make_shared<OpenedFilesState>());
    // The lookup needs the OpenedFilesState registered one step earlier, so this cannot move above
    // it.
    push_opened_files(ctx.app, states.state<OpenedFilesState>(), media_paths_from_args(ctx.args));
    states.manage(std::make_shared<PickedFilesState>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    auto& states = ctx.app.states();
    start_media_session(ctx.app, states.state<MediaSessionState>(),
                        states.state<platform::MediaControlsFactory>());
    start_reminders(ctx.app);
    return {};
}

void stop(App& app) {
    if (auto loop = app.states().try_get<RemindersState>()) loop->stop();
    if (auto session = app.states().try_get<MediaSessionState>()) session->stop();
}

}  // namespace vellumora::shell
