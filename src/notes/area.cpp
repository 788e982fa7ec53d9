#include "notes/area.hpp"

#include "notes/study_notes.hpp"

namespace vellumora::notes {

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage<vocabulary::StudyNotes>(stored_study_notes(ctx.app));
    return {};
}

}  // namespace vellumora::notes
