// Everything the user can do in the window, as one value: the screens record an Act with each
// clickable region, and `perform` (perform.hpp) turns it into its effect. Acts are numbered
// 0 to 52 in declaration order (`number`); two Acts are equal when they are the same variant
// with equal payloads, texts compared by content, so a payload names the thing it acts on.
// A copy is deep. Texts that the screens pass as fixed words ("accept", "always", a setting
// key) and texts taken from the state document are both plain strings here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace zepa::ui::native {

namespace act {

#define ZEPA_ACT_EQUALITY(Name) friend bool operator==(const Name&, const Name&) = default

struct ShowView { std::uint8_t view = 0; ZEPA_ACT_EQUALITY(ShowView); };  // 0 main, 1 account, 2 settings, 3 games
struct SettingsTab { std::size_t tab = 0; ZEPA_ACT_EQUALITY(SettingsTab); };  // 0 look, 1 pad, 2 stream, 3 devices
struct ToggleSharing { ZEPA_ACT_EQUALITY(ToggleSharing); };
struct PickWindow { ZEPA_ACT_EQUALITY(PickWindow); };
struct MakeInvite { ZEPA_ACT_EQUALITY(MakeInvite); };
struct RenewInvite { ZEPA_ACT_EQUALITY(RenewInvite); };
struct StopInvite { ZEPA_ACT_EQUALITY(StopInvite); };
struct CopyCode { ZEPA_ACT_EQUALITY(CopyCode); };
struct CopyWebLink { ZEPA_ACT_EQUALITY(CopyWebLink); };
struct GuestAction { std::string token, action; ZEPA_ACT_EQUALITY(GuestAction); };  // "accept", "deny", "kick"
struct GuestPermission {  // kind "k", "m" or "p"; on 0 or 1
  std::string token, kind;
  std::uint8_t on = 0;
  ZEPA_ACT_EQUALITY(GuestPermission);
};
struct JoinTyped { ZEPA_ACT_EQUALITY(JoinTyped); };
struct JoinAddress { std::string address; ZEPA_ACT_EQUALITY(JoinAddress); };
struct StopPlaying { ZEPA_ACT_EQUALITY(StopPlaying); };
struct ScanNetwork { ZEPA_ACT_EQUALITY(ScanNetwork); };
struct SignIn { bool register_account = false; ZEPA_ACT_EQUALITY(SignIn); };
struct AccountForm { std::uint8_t register_form = 0; ZEPA_ACT_EQUALITY(AccountForm); };
struct OpenDeviceGames { std::string device; ZEPA_ACT_EQUALITY(OpenDeviceGames); };
struct GamesPage { std::size_t page = 0; ZEPA_ACT_EQUALITY(GamesPage); };
struct PlayGame { std::string device, game; ZEPA_ACT_EQUALITY(PlayGame); };
struct GameShortcut { std::string device, game, name; ZEPA_ACT_EQUALITY(GameShortcut); };
struct SetupToggle { std::string name; ZEPA_ACT_EQUALITY(SetupToggle); };  // "desktop", "autostart" or a driver
struct ToggleLanguage { ZEPA_ACT_EQUALITY(ToggleLanguage); };
struct StartInstall { ZEPA_ACT_EQUALITY(StartInstall); };
struct OpenInstalled { ZEPA_ACT_EQUALITY(OpenInstalled); };
struct Quit { ZEPA_ACT_EQUALITY(Quit); };
struct ForgotPassword { ZEPA_ACT_EQUALITY(ForgotPassword); };
struct MailCode { ZEPA_ACT_EQUALITY(MailCode); };
struct MailResend { ZEPA_ACT_EQUALITY(MailResend); };
struct MailCancel { ZEPA_ACT_EQUALITY(MailCancel); };
struct ChangeEmail { ZEPA_ACT_EQUALITY(ChangeEmail); };
struct ToggleRecoveryField { ZEPA_ACT_EQUALITY(ToggleRecoveryField); };
struct SignOut { ZEPA_ACT_EQUALITY(SignOut); };
struct AccountPanel { std::uint8_t mode = 0; ZEPA_ACT_EQUALITY(AccountPanel); };
struct DeleteAccount { ZEPA_ACT_EQUALITY(DeleteAccount); };
struct InstallDrivers { ZEPA_ACT_EQUALITY(InstallDrivers); };
struct AddFriend { ZEPA_ACT_EQUALITY(AddFriend); };
struct FriendAction { std::string user, action; ZEPA_ACT_EQUALITY(FriendAction); };  // "friend_accept", "friend_remove"
struct ConnectDevice { std::string user, device; ZEPA_ACT_EQUALITY(ConnectDevice); };
struct ApproveDevice { std::string id, mode; ZEPA_ACT_EQUALITY(ApproveDevice); };  // "always", "once", "deny"
struct TwoStep { std::string action; ZEPA_ACT_EQUALITY(TwoStep); };  // "setup", "confirm", "off", "login", "cancel"
struct CancelWaiting { ZEPA_ACT_EQUALITY(CancelWaiting); };
struct RecoverySeen { ZEPA_ACT_EQUALITY(RecoverySeen); };
struct AnswerOffer { bool join = false; ZEPA_ACT_EQUALITY(AnswerOffer); };
struct Update { ZEPA_ACT_EQUALITY(Update); };
struct Install { ZEPA_ACT_EQUALITY(Install); };
struct InstallLater { ZEPA_ACT_EQUALITY(InstallLater); };
struct ToggleSetting { std::string key; ZEPA_ACT_EQUALITY(ToggleSetting); };
struct ChooseSetting { std::string key; ZEPA_ACT_EQUALITY(ChooseSetting); };
struct SetSetting { std::string value, key; ZEPA_ACT_EQUALITY(SetSetting); };
struct NewPin { ZEPA_ACT_EQUALITY(NewPin); };
struct Unpair { std::string id; ZEPA_ACT_EQUALITY(Unpair); };
struct FocusField { std::uint8_t field = 0; ZEPA_ACT_EQUALITY(FocusField); };

#undef ZEPA_ACT_EQUALITY

}  // namespace act

using Act = std::variant<
    act::ShowView, act::SettingsTab, act::ToggleSharing, act::PickWindow, act::MakeInvite, act::RenewInvite,
    act::StopInvite, act::CopyCode, act::CopyWebLink, act::GuestAction, act::GuestPermission, act::JoinTyped,
    act::JoinAddress, act::StopPlaying, act::ScanNetwork, act::SignIn, act::AccountForm, act::OpenDeviceGames,
    act::GamesPage, act::PlayGame, act::GameShortcut, act::SetupToggle, act::ToggleLanguage, act::StartInstall,
    act::OpenInstalled, act::Quit, act::ForgotPassword, act::MailCode, act::MailResend, act::MailCancel,
    act::ChangeEmail, act::ToggleRecoveryField, act::SignOut, act::AccountPanel, act::DeleteAccount,
    act::InstallDrivers, act::AddFriend, act::FriendAction, act::ConnectDevice, act::ApproveDevice, act::TwoStep,
    act::CancelWaiting, act::RecoverySeen, act::AnswerOffer, act::Update, act::Install, act::InstallLater,
    act::ToggleSetting, act::ChooseSetting, act::SetSetting, act::NewPin, act::Unpair, act::FocusField>;

inline constexpr std::size_t ACT_COUNT = std::variant_size_v<Act>;
static_assert(ACT_COUNT == 53);

// The Act's number, 0 to 52.
inline std::size_t number(const Act& act) { return act.index(); }

}  // namespace zepa::ui::native
