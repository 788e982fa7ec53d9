/*
 * Parses the text into a cmark tree, renders it and copies the result into a std::string, freeing
 * each C object by hand; a failed allocation of the parser gives an empty string.
 */
#include "core/markdown.hpp"

#include <cstdlib>
#include <mutex>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace vellumora {

std::string markdown_to_html(std::string_view markdown) {
    static std::once_flag registered;
    // Registration fills a table shared by the process; call_once completes it before any thread
    // looks an extension up.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    if (!parser) return {};
    for (const char* name : {"table", "strikethrough"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser, ext);
        }
    }
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* doc = cmark_parser_finish(parser);
    std::string html;
    if (doc) {
        // The extension list belongs to the parser, so the parser is freed after rendering.
        char* rendered =
            cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
        if (rendered) {
            html = rendered;
            std::free(rendered);
        }
        cmark_node_free(doc);
    }
    cmark_parser_free(parser);
    return html;
}

}  // namespace vellumora
