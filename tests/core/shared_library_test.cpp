#include "core/shared_library.hpp"

#include <cstring>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

TEST(SharedLibrary, OpensALibraryAndBindsItsFunctions) {
    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc) << libc.error().text();
    decltype(&std::strlen) length = nullptr;
    ASSERT_TRUE(libc->bind("strlen", length));
    EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibrary, SaysWhatIsMissing) {
    auto missing = SharedLibrary::open("libvellumora-no-such-library.so.9");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(
        missing.error().text().starts_with("cannot load libvellumora-no-such-library.so.9: "))
        << missing.error().text();

    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc);
    int (*entry)() = nullptr;
    const auto bound = libc->bind("vellumora_no_such_function", entry);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().text(), "libc.so.6 has no vellumora_no_such_function");
    EXPECT_EQ(entry, nullptr);
}

}  // namespace
}  // namespace vellumora
