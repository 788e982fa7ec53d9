#pragma once
// The real dialogs: GtkMessageDialog and the native file chooser. Called on the main thread they
// run at once; from any other thread they are posted to the main loop and the caller waits.

#include <memory>

#include <gtk/gtk.h>

#include "app/main_loop.hpp"
#include "platform/dialogs.hpp"

namespace vellumora::gtk {

class GtkDialogs final : public platform::Dialogs {
  public:
    explicit GtkDialogs(std::shared_ptr<MainLoop> loop);

    // The window the dialogs are placed over (may be null).
    void set_parent(GtkWindow* parent);

    std::optional<std::size_t> message(const platform::MessageRequest& request) override;
    std::vector<std::filesystem::path> pick_files(const platform::FileRequest& request) override;
    std::optional<std::filesystem::path> pick_folder(const platform::FileRequest& request) override;
    std::optional<std::filesystem::path> save_file(const platform::FileRequest& request) override;

  private:
    template <class F>
    auto on_main(F&& fn) -> decltype(fn());

    std::shared_ptr<MainLoop> loop;
    GtkWindow* parent = nullptr;
};

}  // namespace vellumora::gtk
