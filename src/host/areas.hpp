#pragma once
// The areas table: every area of the program in the order the setup sequence installs and starts
// them (the exit path stops them in reverse). Adding an area adds its line here, and nothing
// else in host/ changes.

#include <span>

#include "app/area.hpp"

namespace vellumora::host {

[[nodiscard]] std::span<const Area> areas();

}  // namespace vellumora::host
