/*
 * Loads the C library, resolves abs and calls it, checks that a failed resolve resets the pointer
 * to nullptr, and checks that an unloadable library yields nullptr.
 */
#include "platform/loaded_library.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadedLibrary, ResolvesWhatTheLibraryHasAndFailsClearlyOtherwise) {
  platform::LoadedLibrary c("libc.so.6");
  ASSERT_TRUE(c.loaded());
  int (*absolute)(int) = nullptr;
  EXPECT_TRUE(c.resolve(absolute, "abs"));
  ASSERT_NE(absolute, nullptr);
  EXPECT_EQ(absolute(-3), 3);
  EXPECT_FALSE(c.resolve(absolute, "no_such_function_here"));
  EXPECT_EQ(absolute, nullptr);

  platform::LoadedLibrary missing("libno-such-library.so.9");
  EXPECT_FALSE(missing.loaded());
  EXPECT_EQ(missing.symbol("abs"), nullptr);
}

}  // namespace
