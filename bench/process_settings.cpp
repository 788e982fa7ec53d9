// The process-wide settings each of our programs applies at its start, applied here before the
// first benchmark runs, whichever file's benchmark that is.

#include "core/allocator.hpp"
#include "db/sqlite.hpp"

namespace {

const bool configured = [] {
    vellumora::tune_allocator();
    return vellumora::db::configure_sqlite();
}();

}  // namespace
