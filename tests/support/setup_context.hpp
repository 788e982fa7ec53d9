#pragma once
// The set-up the windowed program asks for, with scripted dialogs and a recording opener in
// place of the desktop's: its desktop services and background work, and no arguments but the
// program's path.

#include <memory>

#include "host/setup.hpp"
#include "platform/headless/recording.hpp"

namespace vellumora::testing {

inline host::SetupContext program_setup_context() {
    host::SetupContext ctx;
    ctx.dialogs = std::make_shared<platform::ScriptedDialogs>();
    ctx.opener = std::make_shared<platform::RecordingOpener>();
    ctx.real_desktop_services = true;
    ctx.background_tasks = true;
    ctx.args = {"/usr/bin/vellumora"};
    return ctx;
}

}  // namespace vellumora::testing
