#pragma once
// The main loop of the windowed program: GLib's default main context, run by gtk_main on the
// main thread.

#include <thread>

#include "app/main_loop.hpp"

namespace vellumora::gtk {

class GtkMainLoop final : public MainLoop {
  public:
    // Must be created on the thread that runs the GTK loop.
    GtkMainLoop();
    // Queues `fn` as an idle callback of the default main context; never runs it inline.
    void post(std::move_only_function<void()> fn) override;
    [[nodiscard]] bool on_main_thread() const override;

  private:
    std::thread::id owner;
};

}  // namespace vellumora::gtk
