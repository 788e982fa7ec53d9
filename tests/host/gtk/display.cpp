/*
 * Gives the GTK tests a display, a way to run page scripts and host options cut off from the
 * desktop. The first use of the Display singleton starts Xvfb if DISPLAY is unset, then
 * initialises GTK; a failure is kept as a reason that tests can report when they skip. Scripts run
 * asynchronously, so run_script pumps the loop until the completion callback marks its result
 * done.
 */
#include "host/gtk/display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/headless/recording.hpp"

namespace vellumora::testing {
namespace {

struct ScriptResult {
    bool done = false;
    std::string value;
};

// Turns success and failure alike into text, with "error: " before a failure's message. The finish
// call hands over ownership of the value and of the error, and the converted string is a separate
// allocation, so each is released here.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<ScriptResult*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (!value) {
        r->value = std::string("error: ") + (error ? error->message : "?");
        if (error) g_error_free(error);
    } else {
        char* s = jsc_value_to_string(value);
        r->value = s ? s : "";
        g_free(s);
        g_object_unref(value);
    }
    // Set last on both paths, because run_script stops waiting and reads `value` as soon as it
    // sees this.
    r->done = true;
}

}  // namespace

// Built once, on first use, and destroyed at normal process exit, which is when a server started
// here is stopped.
Display& Display::instance() {
    static Display d;
    return d;
}

Display::Display() {
    if (!std::getenv("DISPLAY")) start_xvfb();
    if (!reason.empty()) return;
    if (const char* d = std::getenv("DISPLAY")) display_name = d;
    // Software rendering keeps the web process independent of the machine's GPU.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // Comes after the environment is set up, since GTK reads DISPLAY as it opens the display. This
    // variant returns false where gtk_init would end the process.
    ok = gtk_init_check(nullptr, nullptr);
    if (!ok) reason = "gtk_init_check failed";
}

Display::~Display() {
    // A failed fork leaves -1 here, and `kill` with -1 would signal every process the user may
    // signal.
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
}

void Display::start_xvfb() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        reason = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        reason = "pipe failed";
        return;
    }
    xvfb = ::fork();
    if (xvfb == 0) {
        // The server ends with the test process, even when that one dies, and keeps nothing of
        // its output pipes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(fds[0]);
        // Xvfb picks a free display itself and writes its number and a newline to this descriptor.
        std::string fd = std::to_string(fds[1]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
                "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in steps of 100 ms so that the 20 second limit is checked even while the server
        // stays silent.
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        // The parent has closed its own write end, so a server that exits early shows up as end of
        // file rather than using up the whole wait. Reading "99" and a newline gives DISPLAY the
        // value ":99".
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        reason = "Xvfb did not report a display";
        return;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

// The body runs as an async function: it may use `await`, and has to `return` what the caller
// wants to see. The result, an error text and "timeout" all come back through the same string.
std::string run_script(WebKitWebView* view, const std::string& body) {
    ScriptResult result;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        on_script_done, &result);
    if (!pump_until([&] { return result.done; })) return "timeout";
    return result.value;
}

// Each call creates new dialog and opener objects, so hosts built from separate calls do not share
// them.
gtk::GtkHostOptions sealed_host_options() {
    gtk::GtkHostOptions options;
    options.ephemeral_web_data = true;
    options.real_desktop_services = false;
    options.background_tasks = false;
    options.dialogs = std::make_shared<platform::ScriptedDialogs>();
    options.opener = std::make_shared<platform::RecordingOpener>();
    return options;
}

}  // namespace vellumora::testing
