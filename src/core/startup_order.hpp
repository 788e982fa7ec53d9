#pragma once
// The order in which the start-up constructors of the program and its tests run, before every
// static initialiser of default priority. Priorities up to 100 are the C library's.
//
//   kChildKeeperStartup  core/child_keeper: a process started as the keepers' helper becomes the
//                        helper here and never returns, so nothing else of the program runs in it.
//   kTestHomeStartup     the tests' private home (tests/support): HOME and the XDG folders point
//                        into a fresh temporary folder before anything reads them; after the
//                        keeper's entry, so the helper makes no home of its own.

namespace vellumora {

inline constexpr int kChildKeeperStartup = 101;
inline constexpr int kTestHomeStartup = 102;

}  // namespace vellumora
