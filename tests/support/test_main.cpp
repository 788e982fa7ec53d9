// The test program's entry: the process-wide settings every program of ours applies at its
// start, then the tests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/sqlite.hpp"

int main(int argc, char** argv) {
    vellumora::db::configure_sqlite();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
