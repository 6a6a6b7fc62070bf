// What a release announces and how its signature is checked: the reply of "update_info"
// ({"version", "size", "sha256", "sig"}) and the text codecs the updater uses. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zepa::update {

using UpdateManifest = nlohmann::json;

// Dotted decimal versions compared part by part; a part that is not a decimal number that fits
// 64 bits counts as 0, and of two equal prefixes the longer list is the greater.
bool newer(std::string_view candidate, std::string_view current);
// Newer than the running program's VERSION.
bool newer(std::string_view candidate);

// "LABEL|version|size|sha256", version and sha256 exactly as given, no terminator.
std::string signed_text(std::string_view label, std::string_view version, std::uint64_t size,
                        std::string_view sha256);
std::string signed_text(std::string_view version, std::uint64_t size, std::string_view sha256);

// The manifest carries its four members with their types ("size" a JSON integer of 0 or more),
// the key is a valid Ed25519 point, and "sig" is 64 bytes that verify over the signed text.
bool manifest_ok(const UpdateManifest& manifest, std::string_view key_hex, std::string_view label);
// Under release_key() and release_label().
bool manifest_ok(const UpdateManifest& manifest);

// Two lower-case hex digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);
// Pairs of hex digits (either case) from the start; nothing when any pair is not two digits,
// an odd final character included.
std::optional<std::string> unhex(std::string_view text);
// Standard base64; every "=" is dropped wherever it stands, and a final group of 3, 2 or 1
// characters gives 2, 1 or 1 bytes. Nothing on any character outside the alphabet.
std::optional<std::string> b64_decode(std::string_view text);

}  // namespace zepa::update
