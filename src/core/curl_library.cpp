/*
 * Binds libcurl's functions at run time and hands them out as one table of pointers. The first
 * call to library() or load_error() triggers the load, and both read the same stored outcome:
 * either a complete table or the error that stopped it.
 */
#include "core/curl_library.hpp"

#include <string>

#include "core/logging.hpp"
#include "core/shared_library.hpp"

namespace vellumora::curl {
namespace {

constexpr const char* kLibraryFile = "libcurl.so.4";

// All or nothing: the first failed bind returns its error, so a caller never gets a table with
// some entries unbound.
Result<Library> load() {
    const SharedLibrary lib = TRY(SharedLibrary::open(kLibraryFile));
    Library l;
    // decltype does not evaluate its operand, so naming the function here takes its type without
    // needing libcurl at link time.
    decltype(&::curl_global_init) global_init = nullptr;
    TRY(lib.bind("curl_global_init", global_init));
    TRY(lib.bind("curl_easy_init", l.easy_init));
    TRY(lib.bind("curl_easy_cleanup", l.easy_cleanup));
    TRY(lib.bind("curl_easy_setopt", l.easy_setopt));
    TRY(lib.bind("curl_easy_getinfo", l.easy_getinfo));
    TRY(lib.bind("curl_easy_perform", l.easy_perform));
    TRY(lib.bind("curl_easy_strerror", l.easy_strerror));
    TRY(lib.bind("curl_slist_append", l.slist_append));
    TRY(lib.bind("curl_slist_free_all", l.slist_free_all));
    TRY(lib.bind("curl_multi_init", l.multi_init));
    TRY(lib.bind("curl_multi_cleanup", l.multi_cleanup));
    TRY(lib.bind("curl_multi_add_handle", l.multi_add_handle));
    TRY(lib.bind("curl_multi_remove_handle", l.multi_remove_handle));
    TRY(lib.bind("curl_multi_perform", l.multi_perform));
    TRY(lib.bind("curl_multi_info_read", l.multi_info_read));
    TRY(lib.bind("curl_multi_poll", l.multi_poll));
    TRY(lib.bind("curl_multi_wakeup", l.multi_wakeup));
    TRY(lib.bind("curl_url", l.url));
    TRY(lib.bind("curl_url_dup", l.url_dup));
    TRY(lib.bind("curl_url_cleanup", l.url_cleanup));
    TRY(lib.bind("curl_url_set", l.url_set));
    TRY(lib.bind("curl_url_get", l.url_get));
    TRY(lib.bind("curl_url_strerror", l.url_strerror));
    TRY(lib.bind("curl_free", l.free));
    // Runs after the binds, so a library lacking a symbol is never initialised and easy_strerror
    // is ready to word a failure.
    if (const CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        return fail(std::string("libcurl failed to initialise: ") + l.easy_strerror(rc));
    }
    return l;
}

struct Loaded {
    Result<Library> library = load();
    Loaded() {
        if (!library) logging::error("http", library.error().text());
    }
};

// The static is built once, even when several threads arrive together. A failure is kept too: it
// is logged once and not retried.
const Loaded& loaded() {
    static const Loaded once;
    return once;
}

}  // namespace

// Null when the load failed; otherwise the same pointer on each call, into the static.
const Library* library() {
    const Loaded& l = loaded();
    return l.library ? &*l.library : nullptr;
}

const char* load_error() {
    const Loaded& l = loaded();
    return l.library ? "" : l.library.error().text().c_str();
}

// Prefers the transfer's own message in errbuf; a null or empty buffer falls back to the general
// text for the code. Trailing line ends go one character at a time, so "timed out\r\n" becomes
// "timed out".
std::string error_text(CURLcode code, const char* errbuf) {
    std::string text =
        (errbuf != nullptr && errbuf[0] != '\0') ? std::string(errbuf) : easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace vellumora::curl
