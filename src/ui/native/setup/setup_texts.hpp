// Every text of the setup window and its installation run, in English and Arabic, in one table.
// Pure data, any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace zepa::ui::native {

enum class SetupText : std::uint8_t {
  StepFiles,
  StepLinks,
  StepAutostart,
  StepVdd,
  StepVigem,
  StepCable,
  Tagline,
  StageChoose,
  StageInstall,
  StagePlay,
  OtherLanguage,
  ChooseTitle,
  ChooseIntro,
  DesktopOption,
  DesktopNote,
  AutostartOption,
  AutostartNote,
  DriversHeading,
  VigemNote,
  VddNote,
  CableNote,
  Installed,
  InstallsTo,
  InstallNow,
  InstallingTitle,
  DoneTitle,
  DoneAll,
  DoneSome,
  OpenZepa,
  Close,
  WaitingPermission,
  Downloading,
  Verifying,
  InstallingDriver,
  DidNotFinish,
  NoPermission,
  Count,
};

// The text in the interface language; the views and the run take nothing else.
std::string_view setup_text(SetupText text, bool arabic);

// The separator of a driver row's notes and of the "installed" mark: a middle dot with two
// blanks on each side.
inline constexpr std::string_view NOTE_SEPARATOR = "  ·  ";
// The marks of a chosen option or finished step and of a failed one, the same in both languages.
inline constexpr std::string_view CHECK_MARK = "✓";
inline constexpr std::string_view CROSS_MARK = "×";

}  // namespace zepa::ui::native
