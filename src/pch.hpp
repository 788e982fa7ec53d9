#pragma once
// Heavy third-party headers, compiled once for the core library.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_f32.hpp"
#include <spdlog/spdlog.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
