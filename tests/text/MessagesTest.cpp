// A failure's message as the user is shown it.
#include <gtest/gtest.h>

#include "orvenna/text/Messages.h"

namespace orvenna::text {
namespace {

TEST(Messages, WithFullStopAddsOnlyAMissingStop) {
  EXPECT_EQ(WithFullStop("Record not found"), "Record not found.");
  EXPECT_EQ(WithFullStop("Mismatch in datapacket."), "Mismatch in datapacket.");
}

}  // namespace
}  // namespace orvenna::text
