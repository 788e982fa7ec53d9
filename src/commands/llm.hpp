#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// The providers' settings (provider_status, provider_set_key, provider_clear_key,
// provider_set_active, provider_list_models), the local model server (llm_check_status,
// llm_start_server, llm_stop_server, llm_switch_model, llm_pro_mode_config), llm_chat,
// llm_cancel_stream, fetch_remote_text, the model files (download_model, cancel_model_download,
// model_setup_status, delete_model) and the machine (detect_system, system_ram_gb).
void register_llm_commands(CommandRegistry& r);

}  // namespace vellumora::commands
