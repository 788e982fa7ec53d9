// The PDF library's text extraction, built as a module of its own (libvellumora-pdf.so beside
// the program) that the program opens the first time a PDF needs it: the library and what it
// brings (NSS, the image codecs) cost more to load at every start than all of the program's
// own code, and most PDFs are read without it. Its interface is plain C, so a module and a
// program of different builds still agree on it; a change to it changes the version.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cstddef>
#include <memory>
#include <string>

extern "C" {

// The interface's version.
__attribute__((visibility("default"))) int vellumora_pdf_version() { return 1; }

// Hands `page` the UTF-8 text of every page of the PDF in `data`, in order, and answers 0; 1 when
// the file cannot be read (not a PDF, damaged, locked by a password), 2 when extraction failed.
__attribute__((visibility("default"))) int vellumora_pdf_pages(
    const char* data, std::size_t size,
    void (*page)(const char* text, std::size_t size, void* user), void* user) {
    try {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        std::unique_ptr<poppler::document> doc(
            poppler::document::load_from_raw_data(data, static_cast<int>(size)));
        if (!doc || doc->is_locked()) return 1;
        for (int i = 0; i < doc->pages(); ++i) {
            std::unique_ptr<poppler::page> p(doc->create_page(i));
            if (!p) continue;
            const auto utf8 = p->text().to_utf8();
            page(utf8.data(), utf8.size(), user);
        }
        return 0;
    } catch (...) {
        return 2;
    }
}

}  // extern "C"
