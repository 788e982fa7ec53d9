#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// The skills library: skills_list, skills_get, skills_save, skills_delete, skills_set_enabled,
// and skills_check (the static checks and, with withReview, the model's review).
void register_skills_commands(CommandRegistry& r);

}  // namespace vellumora::commands
