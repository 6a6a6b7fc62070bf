/*
 * Packs input records into a count byte followed by fixed-size records, and reads them back one at
 * a time. A reader calls input_record_count first and then input_record with indexes below that
 * count.
 */
#include "proto/input.hpp"

#include <algorithm>

#include "core/wire.hpp"

namespace zepa::proto {

std::size_t encode_input_batch(std::span<const InputRecord> records, std::span<std::uint8_t> out) {
  out[0] = static_cast<std::uint8_t>(records.size());
  std::size_t offset = 1;
  for (const InputRecord& record : records) {
    wire::put<std::uint32_t>(out, offset, record.seq);
    out[offset + 4] = record.event.kind;
    wire::put<std::int32_t>(out, offset + 5, record.event.a);
    wire::put<std::int32_t>(out, offset + 9, record.event.b);
    offset += INPUT_RECORD_SIZE;
  }
  return offset;
}

std::size_t input_record_count(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return 0;
  // A count byte of 8 in a payload of 30 bytes gives min(8, 29 / 13) = 2, so a count that is too
  // high cannot lead past the end.
  return std::min<std::size_t>(payload[0], (payload.size() - 1) / INPUT_RECORD_SIZE);
}

InputRecord input_record(std::span<const std::uint8_t> payload, std::size_t index) {
  const std::size_t offset = 1 + INPUT_RECORD_SIZE * index;
  return {wire::get<std::uint32_t>(payload, offset),
          {payload[offset + 4], wire::get<std::int32_t>(payload, offset + 5),
           wire::get<std::int32_t>(payload, offset + 9)}};
}

}  // namespace zepa::proto
