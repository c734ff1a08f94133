#include "platform/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kestrin {
namespace {

const std::uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 'a', 'b', 0x00, 'c'};

TEST(ByteReader, ReadsLittleEndianValuesInOrder) {
  ByteReader r(kBytes, sizeof kBytes);
  EXPECT_EQ(0x01, r.U8());
  EXPECT_EQ(0x0302, r.U16());
  EXPECT_EQ(0x07060504u, r.U32());
  EXPECT_EQ("ab", r.FieldText(4));  // the text ends at its terminator, the field is consumed
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(0u, r.Remaining());
}

TEST(ByteReader, AReadThatDoesNotFitIsStickyAndHarmless) {
  struct Row {
    const char* name;
    std::size_t skipFirst;
    std::size_t want;
  };
  const Row rows[] = {
      {"one past the end", 8, 4},
      {"a length that would wrap a pointer sum", 1, std::numeric_limits<std::size_t>::max()},
      {"the largest length at the start", 0, std::numeric_limits<std::size_t>::max() - 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ByteReader r(kBytes, sizeof kBytes);
    r.Skip(row.skipFirst);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(nullptr, r.Bytes(row.want));
    EXPECT_FALSE(r.Ok());
    std::size_t at = r.Pos();
    // After the error every read gives zero, moves nothing and the error stays.
    EXPECT_EQ(0, r.U8());
    EXPECT_EQ(0u, r.U32());
    EXPECT_EQ("", r.FieldText(1));
    EXPECT_EQ(at, r.Pos());
    EXPECT_FALSE(r.Has(0));
    EXPECT_FALSE(r.Ok());
  }
}

TEST(ByteReader, FieldsWithoutTerminatorAndSeeks) {
  ByteReader r(kBytes, sizeof kBytes);
  r.Seek(7);
  EXPECT_EQ("ab", r.FieldText(2));  // no terminator inside the field: the whole field
  r.Seek(10);
  EXPECT_EQ("c", r.FieldText(1));
  EXPECT_TRUE(r.Ok());
  r.Seek(sizeof kBytes + 1);
  EXPECT_FALSE(r.Ok());
}

TEST(ByteReader, NullDataHasNoBytes) {
  ByteReader r(nullptr, 100);
  EXPECT_FALSE(r.Has(1));
  EXPECT_EQ(0, r.U16());
  EXPECT_FALSE(r.Ok());
}

}  // namespace
}  // namespace kestrin
