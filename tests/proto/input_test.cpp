/*
 * Encodes a batch of input records, reads it back, then alters its length and count byte. A batch
 * is one count byte followed by 13 bytes per record, so three records take 40.
 */
#include "proto/input.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zepa::proto {
namespace {

TEST(InputBatchFormat, RecordsRoundTripAndCountsCoverOnlyWholeRecords) {
  const std::vector<InputRecord> records = {{1, {1, 0x1E, 1}}, {0xFFFFFFFF, {4, -120, 1}}, {7, {2, 65535, 0}}};
  std::vector<std::uint8_t> payload(INPUT_BATCH_MAX, 0xAA);
  ASSERT_EQ(encode_input_batch(records, payload), 40u);
  payload.resize(40);
  ASSERT_EQ(input_record_count(payload), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(input_record(payload, i), records[i]);

  // The result is the smaller of the count byte and the whole records present. With 39 bytes, 38
  // follow the count, which is two records and a rest of 12, so a count of 3 gives 2.
  const struct {
    const char* name;
    std::size_t size;
    std::uint8_t count;
    std::size_t expected;
  } cases[] = {
      {"empty", 0, 0, 0},          {"count zero", 40, 0, 0},       {"count cut to the records", 40, 200, 3},
      {"last record cut short", 39, 3, 2}, {"count below the records", 40, 1, 1}, {"header only", 1, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(c.size));
    if (!bytes.empty()) bytes[0] = c.count;
    EXPECT_EQ(input_record_count(bytes), c.expected);
  }
}

}  // namespace
}  // namespace zepa::proto
