#include "speech/recording_folder.hpp"

#include <future>

#include "app/app.hpp"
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
    auto done = std::make_shared<std::promise<Result<std::optional<std::filesystem::path>>>>();
    auto answer = done->get_future();
    app.runtime().spawn_blocking([done, &app] { done->set_value(pick_recording_folder(app)); });
    return answer.get();
}

}  // namespace vellumora::speech
