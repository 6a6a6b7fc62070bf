// Text helpers on arbitrary bytes: lenient decoding always yields valid UTF-8, conversions
// round-trip valid text, numbers and trimming stay inside their input, lower-casing is stable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.hpp"

// Feeds the same bytes to each text helper and aborts when a promised property fails. The lenient
// decoding comes first because the UTF-16 round trip and the cutting checks need valid UTF-8 to
// start from, while trimming, case changes and number parsing take the raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string lenient = utf8_lenient(bytes);
  if (!valid_utf8(lenient)) std::abort();
  if (valid_utf8(bytes) && lenient != bytes) std::abort();
  if (from_utf16(to_utf16(lenient)) != lenient) std::abort();
  const std::string_view trimmed = trim(bytes);
  if (trimmed.data() < bytes.data() || trimmed.size() > bytes.size()) std::abort();
  // The limit counts bytes, not characters, so a cut may come out shorter to keep a character
  // whole.
  if (cut_utf8(lenient, size / 2).size() > size / 2) std::abort();
  if (!valid_utf8(cut_utf8(lenient, size / 3))) std::abort();
  if (const auto n = parse_u64(bytes)) {
    if (parse_u64(std::to_string(*n)) != n) std::abort();
  }
  const std::string lowered = lower(bytes);
  if (!valid_utf8(lowered) || lower(lowered) != lowered) std::abort();
  if (!valid_utf8(upper(bytes)) || !valid_utf8(first_character(lenient))) std::abort();
  (void)parse_u16(bytes);
  (void)from_hex_any(bytes);
  std::u16string units(size / 2, u'\0');
  // Pairs bytes low first, so unpaired surrogates occur too. Five bytes give two units and the odd
  // last byte is left out, which keeps 2 * i + 1 inside the input.
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  if (!valid_utf8(from_utf16(units))) std::abort();
  return 0;
}
