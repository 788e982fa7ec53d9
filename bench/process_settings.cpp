// The process-wide settings each of our programs applies at its start, applied here before the
// first benchmark runs, whichever file's benchmark that is.

#include "db/sqlite.hpp"

namespace {

const bool sqlite_configured = vellumora::db::configure_sqlite();

}  // namespace
