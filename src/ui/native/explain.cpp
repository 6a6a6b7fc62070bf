/*
 * Maps an English error text to a dictionary key through two constant tables, then to a
 * translation. explain_key does the matching alone and needs no App, while explain passes the key
 * it finds to app.t and otherwise hands the text back.
 */
#include "ui/native/explain.hpp"

#include <array>
#include <utility>

#include "ui/native/app.hpp"

namespace zepa::ui::native {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

// The size must match the number of rows. Missing rows would be empty pairs, and an empty error
// text would then match one and yield an empty key.
constexpr std::array<Row, 25> EXACT = {{
    {"denied", "eDenied"},
    {"wrong PIN", "eWrongPin"},
    {"bad email", "eBadEmail"},
    {"bad address", "eAddr"},
    {"not friends", "eNotFriends"},
    {"bad username", "eBadUser"},
    {"bad password", "eBadPass"},
    {"no such user", "eNoUser"},
    {"username taken", "eTaken"},
    {"wrong password", "eWrongPw"},
    {"wrong email code", "eWrongMail"},
    {"that PC is offline", "ePcOff"},
    {"wrong recovery code", "eWrongRecovery"},
    {"the PC owner declined", "eDeclined"},
    {"the PC asked for its PIN", "eNeedPin"},
    {"the PC ended the session", "eEnded"},
    {"no trusted device online", "eNoTrusted"},
    {"wrong authenticator code", "eWrongCode"},
    {"lost connection to the PC", "eLost"},
    {"wrong username or password", "eWrongPass"},
    {"too many attempts, wait a minute", "eTooMany"},
    {"only a trusted device can do that", "eNotTrustedDev"},
    {"that email already has an account", "eEmailTaken"},
    {"a code was just sent; wait a minute", "eMailWait"},
    {"that is this PC: play on it from another device", "eSamePc"},
}};

// Tried in this order: an earlier phrase wins when a text holds two.
constexpr std::array<Row, 8> CONTAINS = {{
    {"email code has expired", "eMailOld"},
    {"ask for a new email code", "eMailOld"},
    {"email could not be sent", "eMailDown"},
    {"email is not set up", "eMailDown"},
    {"did not answer", "eNoAnswer"},
    {"locked", "eLocked"},
    {"link is no longer valid", "eLinkOld"},
    {"cannot reach the link", "eLinkDown"},
}};

}  // namespace

// The returned view points at a string literal in the tables, so it outlives the error text passed
// in.
std::optional<std::string_view> explain_key(std::string_view error) {
  for (const auto& [text, key] : EXACT)
    if (error == text) return key;
  // "account locked" has no exact row and gets "eLocked" here. An empty phrase would match every
  // text, so this table's size must equal its row count too.
  for (const auto& [phrase, key] : CONTAINS)
    if (error.find(phrase) != std::string_view::npos) return key;
  return std::nullopt;
}

std::string explain(const App& app, std::string_view error) {
  const auto key = explain_key(error);
  return key ? app.t(*key) : std::string(error);
}

}  // namespace zepa::ui::native
