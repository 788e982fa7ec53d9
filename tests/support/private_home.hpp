#pragma once
// The test program's own home: before anything of the program runs, HOME and the XDG folders of
// the process point into a fresh temporary folder, removed at exit. No test, and no static
// initialiser the tests link, opens the log, a cache or a data folder in the home of whoever
// runs them; a test that needs a clean home of its own still makes one (TempHomeTest).

#include <filesystem>

namespace vellumora::testing {

// The folder HOME pointed at when the program started.
[[nodiscard]] std::filesystem::path private_home();

}  // namespace vellumora::testing
