// The seed helper of the random tests: RV_TEST_SEED repeats a run, and a
// failure names the seed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "TestSupport.h"

namespace rv::test {
namespace {

TEST(TestSeed, TakesRvTestSeedAndNamesItInEveryFailure) {
  std::optional<std::string> old;
  if (const char* text = std::getenv("RV_TEST_SEED")) old = text;
  ::setenv("RV_TEST_SEED", "4021", 1);
  {
    const TestSeed seed;
    EXPECT_EQ(seed.value(), 4021u);
    // One seed per test: a second one repeats the first.
    EXPECT_NONFATAL_FAILURE(
        {
          const TestSeed again;
          ADD_FAILURE() << "seed " << again.value();
        },
        "seed 4021");
    EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "a failure", "RV_TEST_SEED=4021 repeats this run");
  }
  if (old) {
    ::setenv("RV_TEST_SEED", old->c_str(), 1);
  } else {
    ::unsetenv("RV_TEST_SEED");
  }
}

}  // namespace
}  // namespace rv::test
