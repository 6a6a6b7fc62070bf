// Little-endian numbers in byte buffers: every fixed layout of the program (datagrams, sound
// packets, clipboard messages, the stand-ins' records) reads and writes them through these.
// get and put work at a fixed offset the caller has checked exists; append grows a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace zepa::wire {

template <class T>
T get(std::span<const std::uint8_t> bytes, std::size_t offset) {
  using Unsigned = std::make_unsigned_t<T>;
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<Unsigned>(value | static_cast<Unsigned>(static_cast<Unsigned>(bytes[offset + i]) << (8 * i)));
  }
  return static_cast<T>(value);
}

template <class T>
void put(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
  using Unsigned = std::make_unsigned_t<T>;
  const auto bits = static_cast<Unsigned>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <class T>
void append(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  put(std::span<std::uint8_t>(out), at, value);
}

}  // namespace zepa::wire
