// The test program's entry: the process-wide settings every program of ours applies at its
// start, then the tests.

#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "host/areas.hpp"
#include "support/declared_needs.hpp"
#include "support/ports.hpp"

int main(int argc, char** argv) {
    vellumora::db::configure_sqlite();
    // The local model server's port of this run, for the tests and the programs they start: a
    // learner's own server may hold the program's 8081, and nothing here may talk to it.
    ::setenv("VELLUMORA_LOCAL_SERVER_PORT",
             std::to_string(vellumora::testing::free_tcp_port()).c_str(), 0);
    testing::InitGoogleMock(&argc, argv);
    // Every test that runs an area's code keeps the areas table's declarations true.
    vellumora::testing::watch_declared_needs(vellumora::host::areas());
    return RUN_ALL_TESTS();
}
