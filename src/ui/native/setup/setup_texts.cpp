/*
 * Looks up the setup window's wording by using the enum value as an index into one constant table.
 * No search is needed, which works only while each row sits at the position of its own SetupText
 * value; a compile-time check enforces that. The caller picks the language on each call, so
 * nothing here remembers it and no lock is needed.
 */
#include "ui/native/setup/setup_texts.hpp"

#include <array>
#include <cstddef>

namespace zepa::ui::native {
namespace {

// One row of the table. The views point at string literals, so what setup_text returns stays valid
// for the whole program. In the OtherLanguage row each column holds the other language's name,
// because that button shows the language it switches to.
struct Wording {
  SetupText text;
  std::string_view english, arabic;
};

// In enum order; the check below keeps a row from drifting to another name.
constexpr std::array<Wording, static_cast<std::size_t>(SetupText::Count)> WORDING{{
    {SetupText::StepFiles, "Copying ZEPA",
     "نسخ ZEPA"},
    {SetupText::StepLinks, "Shortcuts and the Apps list",
     "الاختصارات وقائمة التطبيقات"},
    {SetupText::StepAutostart, "Start with Windows",
     "التشغيل مع ويندوز"},
    {SetupText::StepVdd, "Virtual screen",
     "الشاشة الوهمية"},
    {SetupText::StepVigem, "Controllers",
     "يد التحكم"},
    {SetupText::StepCable, "Microphone",
     "المايك"},
    {SetupText::Tagline, "Your gaming PC, anywhere",
     "جهازك القوي، في أي مكان"},
    {SetupText::StageChoose, "Choose",
     "اختر"},
    {SetupText::StageInstall, "Install",
     "ثبّت"},
    {SetupText::StagePlay, "Play",
     "العب"},
    {SetupText::OtherLanguage, "العربية",
     "English"},
    {SetupText::ChooseTitle, "Install ZEPA",
     "ثبّت ZEPA"},
    {SetupText::ChooseIntro, "Pick what you want and we'll do the rest. Administrator rights only for the drivers.",
     "اختر اللي تبيه، والباقي علينا. ما يحتاج صلاحيات مدير إلا للتعريفات."},
    {SetupText::DesktopOption, "Desktop shortcut",
     "اختصار على سطح المكتب"},
    {SetupText::DesktopNote, "ZEPA is always in the Start menu too",
     "و ZEPA في قائمة ابدأ دائماً"},
    {SetupText::AutostartOption, "Start with Windows",
     "يشتغل مع ويندوز"},
    {SetupText::AutostartNote, "In the tray, ready for friends",
     "بجانب الساعة، جاهز لأصدقائك"},
    {SetupText::DriversHeading, "Optional drivers (Windows asks your permission once)",
     "تعريفات اختيارية (ويندوز بيطلب إذنك مرة وحدة)"},
    {SetupText::VigemNote, "Players' controllers work on your PC  ·  ViGEmBus",
     "يد تحكم اللاعب تشتغل على جهازك  ·  ViGEmBus"},
    {SetupText::VddNote, "A screen at the player's exact resolution  ·  Parsec VDD",
     "شاشة بنفس دقة جهاز اللاعب  ·  Parsec VDD"},
    {SetupText::CableNote, "Players' voices reach the game  ·  VB-CABLE",
     "صوت اللاعب يوصل للعبة  ·  VB-CABLE"},
    {SetupText::Installed, "installed",
     "مثبت"},
    {SetupText::InstallsTo, "Installs to:",
     "يتثبت في:"},
    {SetupText::InstallNow, "Install now",
     "ثبّت الحين"},
    {SetupText::InstallingTitle, "Installing ZEPA…",
     "نثبّت ZEPA…"},
    {SetupText::DoneTitle, "All set!",
     "جاهز!"},
    {SetupText::DoneAll, "ZEPA is on your PC and keeps itself up to date. If you added the microphone driver, restart once.",
     "ZEPA على جهازك، ومن الحين يتحدّث لحاله. إذا ثبّت تعريف المايك، أعد تشغيل الجهاز مرة."},
    {SetupText::DoneSome, "ZEPA is installed. Some drivers didn't install; run setup again later to add them.",
     "ZEPA مثبت. بعض التعريفات ما تثبتت، تقدر تثبتها بعدين بتشغيل الإعداد مرة ثانية."},
    {SetupText::OpenZepa, "Open ZEPA",
     "افتح ZEPA"},
    {SetupText::Close, "Close",
     "إغلاق"},
    {SetupText::WaitingPermission, "Waiting for Windows' permission…",
     "بانتظار إذن ويندوز…"},
    {SetupText::Downloading, "Downloading from its official site…",
     "نحمّل من موقعه الرسمي…"},
    {SetupText::Verifying, "Checking it's the genuine file…",
     "نتحقق إنه الملف الأصلي…"},
    {SetupText::InstallingDriver, "Installing… (Windows may ask you)",
     "نثبّت… (ويندوز ممكن يسألك)"},
    {SetupText::DidNotFinish, "Did not finish",
     "ما اكتمل"},
    {SetupText::NoPermission, "Windows permission was not given",
     "ما انعطى إذن ويندوز"},
}};

// True when each row's enum value equals its index. If the StepLinks and StepAutostart rows
// changed places, index 1 would hold value 2 and the check would fail. A forgotten row is caught
// as well: the array's size comes from Count, so the unfilled last row is zeroed and its text
// reads as StepFiles, which is 0.
constexpr bool in_order() {
  for (std::size_t i = 0; i < WORDING.size(); ++i)
    if (static_cast<std::size_t>(WORDING[i].text) != i) return false;
  return true;
}
// Stops the build on a misplaced or missing row. A new text therefore needs its enumerator before
// Count and its row at the same place in the table.
static_assert(in_order());

}  // namespace

std::string_view setup_text(SetupText text, bool arabic) {
  const std::size_t index = static_cast<std::size_t>(text);
  // Count itself, or a larger number cast to SetupText, has no row and gives an empty view instead
  // of a read past the table.
  if (index >= WORDING.size()) return {};
  return arabic ? WORDING[index].arabic : WORDING[index].english;
}

}  // namespace zepa::ui::native
