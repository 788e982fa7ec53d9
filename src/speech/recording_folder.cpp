/*
 * Looks up the dialog facility among the app's states and asks it for a folder, either on the
 * calling thread or through the blocking pool.
 */
#include "speech/recording_folder.hpp"

#include "app/app.hpp"
#include "app/blocking.hpp"
#include "platform/dialogs.hpp"

namespace vellumora::speech {

Result<std::optional<std::filesystem::path>> pick_recording_folder(App& app) {
    auto dialogs = app.states().try_get<platform::Dialogs>();
    if (!dialogs) {
        return fail("Dialog task: state() called before manage() for " +
                    demangled_type_name(typeid(platform::Dialogs)));
    }
    return dialogs->pick_folder(platform::FileRequest{});
}

Result<std::optional<std::filesystem::path>> pick_recording_folder_on_blocking_pool(App& app) {
    // The lambda can hold app by reference because this call waits for its result.
    return wait_on_blocking_pool(app.runtime(), "Dialog task",
                                 [&app] { return pick_recording_folder(app); });
}

}  // namespace vellumora::speech
