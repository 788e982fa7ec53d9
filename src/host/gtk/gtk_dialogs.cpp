/*
 * Shows message boxes and file choosers and returns the user's answer synchronously, from
 * whichever thread asks. Each public call wraps its GTK work in on_main, which runs it on the main
 * thread and holds the caller until the dialog is closed. The file dialogs share two steps:
 * make_chooser sets up filters and the starting place, and run_chooser shows the chooser, collects
 * the paths and releases it. A dismissed dialog comes back as an empty result, not as an error.
 */
#include "host/gtk/gtk_dialogs.hpp"

#include <cctype>
#include <future>

namespace vellumora::gtk {

namespace {

GtkMessageType message_type(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::Warning:
            return GTK_MESSAGE_WARNING;
        case platform::MessageIcon::Error:
            return GTK_MESSAGE_ERROR;
        case platform::MessageIcon::Info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

// Case-insensitive glob for one extension: "mp4" -> "*.[mM][pP]4".
std::string extension_pattern(const std::string& ext) {
    std::string pattern = "*.";
    // The unsigned type matters: passing a negative char, as in a UTF-8 byte, to isalpha is
    // undefined.
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // A glob character in an extension is bracketed so that it matches only itself: "a*"
            // becomes "*.[aA][*]".
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

// The caller owns the returned chooser; run_chooser is what gives it up.
GtkFileChooserNative* make_chooser(GtkWindow* parent, const platform::FileRequest& request,
                                   GtkFileChooserAction action, const char* accept) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.empty() ? nullptr : request.title.c_str(), parent, action, accept, nullptr);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions)
            gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
    if (request.default_path) {
        std::error_code ec;
        const auto& p = *request.default_path;
        // The error_code overload answers false for a missing or unreadable path instead of
        // throwing, so such a path is treated as a file name below.
        if (std::filesystem::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(fc, p.c_str());
        } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            if (p.has_parent_path())
                gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
            // For saving, "/home/u/out.mp4" opens "/home/u" with "out.mp4" filled in; a bare
            // "out.mp4" only fills in the name. The open and folder dialogs use the parent folder
            // and drop the name.
            gtk_file_chooser_set_current_name(fc, p.filename().c_str());
        } else if (p.has_parent_path()) {
            gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
        }
    }
    return chooser;
}

// Blocks in a nested main loop until the user answers, then consumes the chooser, which must not
// be used afterwards. Any answer but accept gives an empty list.
std::vector<std::filesystem::path> run_chooser(GtkFileChooserNative* chooser) {
    std::vector<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
        // Both the list and each name in it belong to the caller, so the names are freed one by
        // one before the list.
        for (GSList* n = names; n; n = n->next) {
            chosen.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    g_object_unref(chooser);
    return chosen;
}

}  // namespace

GtkDialogs::GtkDialogs(std::shared_ptr<MainLoop> main_loop) : loop(std::move(main_loop)) {}

void GtkDialogs::set_parent(GtkWindow* window) { parent = window; }

template <class F>
auto GtkDialogs::on_main(F&& fn) -> decltype(fn()) {
    // On the main thread the call must be direct: posting and then waiting would block the very
    // loop that has to run the task.
    if (loop->on_main_thread()) return fn();
    std::promise<decltype(fn())> answer;
    auto result = answer.get_future();
    // Capturing by reference works because the caller's frame stays in place, blocked in get(),
    // until the answer is set. `fn` must return a value, since its result is handed to set_value.
    loop->post([&] { answer.set_value(fn()); });
    return result.get();
}

std::optional<std::size_t> GtkDialogs::message(const platform::MessageRequest& request) {
    return on_main([&]() -> std::optional<std::size_t> {
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        GtkWidget* dialog =
            gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(request.icon),
                                   GTK_BUTTONS_NONE, "%s", request.text.c_str());
        if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        if (request.buttons.empty()) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", 0);
        } else {
            for (std::size_t i = 0; i < request.buttons.size(); ++i) {
                // Each button's response is its index, so the answer needs no translation: of
                // "Yes", "No", "Cancel", a click on "No" returns 1. Without buttons, a single "OK"
                // answers 0.
                gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(),
                                      static_cast<gint>(i));
            }
        }
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
        gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        // GTK's own responses are negative, such as the one for closing the window, and so cannot
        // be confused with a button index.
        if (response < 0) return std::nullopt;
        return static_cast<std::size_t>(response);
    });
}

std::vector<std::filesystem::path> GtkDialogs::pick_files(const platform::FileRequest& request) {
    return on_main([&] {
        GtkFileChooserNative* chooser =
            make_chooser(parent, request, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiple);
        return run_chooser(chooser);
    });
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder(const platform::FileRequest& request) {
    return on_main([&]() -> std::optional<std::filesystem::path> {
        // Multiple selection is not switched on here, so an accepted chooser yields at most one
        // folder.
        auto chosen = run_chooser(
            make_chooser(parent, request, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select"));
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    });
}

std::optional<std::filesystem::path> GtkDialogs::save_file(const platform::FileRequest& request) {
    return on_main([&]() -> std::optional<std::filesystem::path> {
        GtkFileChooserNative* chooser =
            make_chooser(parent, request, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
        // GTK asks before an existing file is chosen, so by the time a path is returned the user
        // has agreed to replace it.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        auto chosen = run_chooser(chooser);
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    });
}

}  // namespace vellumora::gtk
