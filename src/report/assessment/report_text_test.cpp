/*
 * Pins the formatters at the last plain byte count, rounded amounts and INT64_MAX.
 */
#include "report_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ReportTextTest, Amounts) {
  EXPECT_EQ(ByteAmount(999), "999 bytes");
  EXPECT_EQ(ByteAmount(3964928000), "4.0 GB");
  EXPECT_EQ(ByteAmount(INT64_MAX), "9.2 EB");
  EXPECT_EQ(ByteRate(20737071), "20.7 MB/s");
}

}  // namespace
