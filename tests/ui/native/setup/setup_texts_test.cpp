/*
 * Pins down the setup window's wording in English and Arabic. WORDING holds the expected text for
 * each SetupText, and the first test compares setup_text with it in both languages. The second
 * test checks the characters that are easily lost in editing, using code points so that the check
 * does not depend on how an editor shows them, and then walks WORDING again for general rules. The
 * last test covers step_text, which picks a label from a step's name.
 */
#include "ui/native/setup/setup_texts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "ui/native/setup/setup.hpp"

namespace zepa::ui::native {
namespace {

// One row per text, found by its enum value, so the order of rows does not matter. For
// OtherLanguage the columns look swapped but are right: the button names the language it switches
// to, so the English window shows the Arabic name.
struct Expected {
  SetupText text;
  std::string_view english, arabic;
};

// The window's wording as the product states it, byte for byte.
constexpr Expected WORDING[] = {
    {SetupText::StepFiles, "Copying ZEPA", "نسخ ZEPA"},
    {SetupText::StepLinks, "Shortcuts and the Apps list", "الاختصارات وقائمة التطبيقات"},
    {SetupText::StepAutostart, "Start with Windows", "التشغيل مع ويندوز"},
    {SetupText::StepVdd, "Virtual screen", "الشاشة الوهمية"},
    {SetupText::StepVigem, "Controllers", "يد التحكم"},
    {SetupText::StepCable, "Microphone", "المايك"},
    {SetupText::Tagline, "Your gaming PC, anywhere", "جهازك القوي، في أي مكان"},
    {SetupText::StageChoose, "Choose", "اختر"},
    {SetupText::StageInstall, "Install", "ثبّت"},
    {SetupText::StagePlay, "Play", "العب"},
    {SetupText::OtherLanguage, "العربية", "English"},
    {SetupText::ChooseTitle, "Install ZEPA", "ثبّت ZEPA"},
    {SetupText::ChooseIntro, "Pick what you want and we'll do the rest. Administrator rights only for the drivers.", "اختر اللي تبيه، والباقي علينا. ما يحتاج صلاحيات مدير إلا للتعريفات."},
    {SetupText::DesktopOption, "Desktop shortcut", "اختصار على سطح المكتب"},
    {SetupText::DesktopNote, "ZEPA is always in the Start menu too", "و ZEPA في قائمة ابدأ دائماً"},
    {SetupText::AutostartOption, "Start with Windows", "يشتغل مع ويندوز"},
    {SetupText::AutostartNote, "In the tray, ready for friends", "بجانب الساعة، جاهز لأصدقائك"},
    {SetupText::DriversHeading, "Optional drivers (Windows asks your permission once)", "تعريفات اختيارية (ويندوز بيطلب إذنك مرة وحدة)"},
    {SetupText::VigemNote, "Players' controllers work on your PC  ·  ViGEmBus", "يد تحكم اللاعب تشتغل على جهازك  ·  ViGEmBus"},
    {SetupText::VddNote, "A screen at the player's exact resolution  ·  Parsec VDD", "شاشة بنفس دقة جهاز اللاعب  ·  Parsec VDD"},
    {SetupText::CableNote, "Players' voices reach the game  ·  VB-CABLE", "صوت اللاعب يوصل للعبة  ·  VB-CABLE"},
    {SetupText::Installed, "installed", "مثبت"},
    {SetupText::InstallsTo, "Installs to:", "يتثبت في:"},
    {SetupText::InstallNow, "Install now", "ثبّت الحين"},
    {SetupText::InstallingTitle, "Installing ZEPA…", "نثبّت ZEPA…"},
    {SetupText::DoneTitle, "All set!", "جاهز!"},
    {SetupText::DoneAll, "ZEPA is on your PC and keeps itself up to date. If you added the microphone driver, restart once.", "ZEPA على جهازك، ومن الحين يتحدّث لحاله. إذا ثبّت تعريف المايك، أعد تشغيل الجهاز مرة."},
    {SetupText::DoneSome, "ZEPA is installed. Some drivers didn't install; run setup again later to add them.", "ZEPA مثبت. بعض التعريفات ما تثبتت، تقدر تثبتها بعدين بتشغيل الإعداد مرة ثانية."},
    {SetupText::OpenZepa, "Open ZEPA", "افتح ZEPA"},
    {SetupText::Close, "Close", "إغلاق"},
    {SetupText::WaitingPermission, "Waiting for Windows' permission…", "بانتظار إذن ويندوز…"},
    {SetupText::Downloading, "Downloading from its official site…", "نحمّل من موقعه الرسمي…"},
    {SetupText::Verifying, "Checking it's the genuine file…", "نتحقق إنه الملف الأصلي…"},
    {SetupText::InstallingDriver, "Installing… (Windows may ask you)", "نثبّت… (ويندوز ممكن يسألك)"},
    {SetupText::DidNotFinish, "Did not finish", "ما اكتمل"},
    {SetupText::NoPermission, "Windows permission was not given", "ما انعطى إذن ويندوز"},
};

TEST(SetupTexts, EveryTextIsTheProductsWordingByteForByte) {
  // Count stands after the last text, so adding a SetupText without a row here fails before any
  // wording is compared.
  ASSERT_EQ(std::size(WORDING), static_cast<std::size_t>(SetupText::Count));
  for (const Expected& row : WORDING) {
    SCOPED_TRACE(row.english);
    // The flag selects Arabic when true. Views compare by bytes, so two spellings that look alike
    // on screen but differ in code points do not match.
    EXPECT_EQ(setup_text(row.text, false), row.english);
    EXPECT_EQ(setup_text(row.text, true), row.arabic);
  }
}

// The characters a retyped or "tidied" table loses first, spelt out by code point.
TEST(SetupTexts, KeepsShaddaEllipsisAndTheSpacedMiddleDot) {
  // The shadda, U+0651, is a code point of its own that follows the ba, so the word without it is
  // a different byte sequence and find misses it.
  const std::string install_verb = "\u062B\u0628\u0651\u062A";  // with the shadda on the ba
  // These texts contain the verb itself or a longer word built on it, so it is searched for inside
  // the text and not compared with the whole.
  for (SetupText text : {SetupText::StageInstall, SetupText::ChooseTitle, SetupText::InstallNow,
                         SetupText::InstallingTitle, SetupText::InstallingDriver, SetupText::DoneAll}) {
    SCOPED_TRACE(setup_text(text, false));
    EXPECT_NE(setup_text(text, true).find(install_verb), std::string_view::npos);
  }
  // One code point, three bytes in UTF-8; three full stops would not match it.
  const std::string ellipsis = "\u2026";
  for (SetupText text : {SetupText::InstallingTitle, SetupText::WaitingPermission, SetupText::Downloading,
                         SetupText::Verifying, SetupText::InstallingDriver})
    for (bool arabic : {false, true}) {
      SCOPED_TRACE(setup_text(text, false));
      EXPECT_NE(setup_text(text, arabic).find(ellipsis), std::string_view::npos);
    }
  // Written with escapes so that the number of spaces can be counted: two, the middle dot, two. In
  // UTF-8 that makes 6 bytes, since the dot takes two.
  EXPECT_EQ(NOTE_SEPARATOR, "\x20\x20\u00B7\x20\x20");
  for (SetupText text : {SetupText::VigemNote, SetupText::VddNote, SetupText::CableNote})
    for (bool arabic : {false, true}) {
      const std::string_view note = setup_text(text, arabic);
      SCOPED_TRACE(note);
      const std::size_t at = note.find(NOTE_SEPARATOR);
      // Must stop the test when the separator is absent, because the next lines index the text
      // from this position.
      ASSERT_NE(at, std::string_view::npos);
      // The separator already contains two spaces on each side, so a further space next to it
      // would mean three. This also needs text on both sides of it, which each note has: the
      // description before and the driver's name after.
      EXPECT_NE(note[at - 1], ' ');
      EXPECT_NE(note[at + NOTE_SEPARATOR.size()], ' ');
    }
  // Rules for the whole table, not only the texts picked out above: valid UTF-8, no ellipsis typed
  // as three full stops, and no space at either end.
  for (const Expected& row : WORDING)
    for (bool arabic : {false, true}) {
      const std::string_view text = setup_text(row.text, arabic);
      SCOPED_TRACE(text);
      // The local variable text does not hide the namespace here, because a name before :: is
      // looked up only among namespaces and types.
      EXPECT_TRUE(text::valid_utf8(text));
      EXPECT_EQ(text.find("..."), std::string_view::npos);
      EXPECT_FALSE(text.starts_with(' ') || text.ends_with(' '));
    }
}

// The last row fixes the fallback: a name that matches no other step gets the microphone label,
// the same as "cable". A new kind of step therefore shows that label until step_text learns its
// name.
TEST(SetupTexts, StepLabelsFollowTheStepName) {
  const struct {
    std::string_view name, english, arabic;
  } cases[] = {
      {"files", "Copying ZEPA", "نسخ ZEPA"},
      {"links", "Shortcuts and the Apps list", "الاختصارات وقائمة التطبيقات"},
      {"autostart", "Start with Windows", "التشغيل مع ويندوز"},
      {"vdd", "Virtual screen", "الشاشة الوهمية"},
      {"vigem", "Controllers", "يد التحكم"},
      {"cable", "Microphone", "المايك"},
      {"anything else", "Microphone", "المايك"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // step_text takes the language flag first, while setup_text takes it last.
    EXPECT_EQ(step_text(false, row.name), row.english);
    EXPECT_EQ(step_text(true, row.name), row.arabic);
  }
}

}  // namespace
}  // namespace zepa::ui::native
