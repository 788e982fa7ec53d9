#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// The thirteen note commands: the note of a library item, standalone notes, revision-checked
// saves, AI-added sections, the list and the trash. Changes made by the back end are announced
// with "note-changed" and "note-trashed"; every change schedules the note's re-indexing.
void register_notes_commands(CommandRegistry& r);

}  // namespace vellumora::commands
