// The fixed texts of the session protocol that this program chooses itself. Every program
// that is to talk to another must use the same bytes; change none of them.
#pragma once

#include <string_view>

namespace zepa::proto {

// HKDF info of proto::session_key (12 bytes).
inline constexpr std::string_view SESSION_KEY_LABEL = "zepa-session";
// HKDF info prefix of proto::hello_tag (11 bytes; the token follows).
inline constexpr std::string_view HELLO_TAG_LABEL = "zepa-hello:";
// HKDF info of proto::code_key (15 bytes).
inline constexpr std::string_view CODE_KEY_LABEL = "zepa-invite-key";
// HKDF salt of proto::code_key.
inline constexpr std::string_view CODE_KEY_SALT = "vurn-lint-fob-w7";

// HKDF salt of the cloud channel's handshake (wire::connect).
inline constexpr std::string_view CLOUD_CHANNEL_SALT = "vurn-drift-w7";
// HKDF salt and info of wire::session_pair_key, which host and player derive from a cloud
// secret.
inline constexpr std::string_view CLOUD_PAIR_SALT = "vurn-drift-lamp-w7";
inline constexpr std::string_view CLOUD_PAIR_LABEL = "zcpk";

// SPAKE2 identities: side A is the player, side B the host.
inline constexpr std::string_view PLAYER_IDENTITY = "zepa-player";
inline constexpr std::string_view HOST_IDENTITY = "zepa-host";

static_assert(SESSION_KEY_LABEL.size() == 12);
static_assert(HELLO_TAG_LABEL.size() == 11);
static_assert(CODE_KEY_LABEL.size() == 15);
static_assert(CODE_KEY_SALT.size() == 16);
static_assert(CLOUD_CHANNEL_SALT.size() == 13);
static_assert(CLOUD_PAIR_SALT.size() == 18);
static_assert(CLOUD_PAIR_LABEL.size() == 4);
static_assert(PLAYER_IDENTITY.size() == 11);
static_assert(HOST_IDENTITY.size() == 9);

}  // namespace zepa::proto
