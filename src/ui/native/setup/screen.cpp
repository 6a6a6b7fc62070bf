/*
 * Draws the installer from a snapshot of the record. setup_screen copies the record under the
 * lock, turns the window's clock into seconds and passes both to draw_setup, whose short-lived
 * SetupView paints the brand panel, the step indicator and the view of the current phase. The
 * views change nothing in the record: they register hit areas and buttons with actions such as
 * SetupToggle and StartInstall. Vertical positions that follow wrapped text build on the value
 * para returns.
 */
#include "ui/native/setup/screen.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/version.hpp"
#include "install/install.hpp"
#include "ui/native/setup/setup_texts.hpp"

namespace zepa::ui::native {
namespace {

constexpr float TAU = 2 * std::numbers::pi_v<float>;
// The brand panel keeps its own near-black whatever the theme.
constexpr Colour BRAND_PANEL = rgb(0x070707);
constexpr Colour WHITE = rgb(0xFFFFFF);

// The distance above the floor, so negative input works too: 1.75 and -0.25 both give 0.75.
float frac(double x) { return static_cast<float>(x - std::floor(x)); }

// The view of one frame: the window's primitives, the record's copy and the column.
class SetupView {
 public:
  SetupView(App& app, const Setup& setup, double t)
      : app_(app), setup_(setup), t_(t), p_(app.palette), arabic_(app.arabic) {
    // The panel takes 36% of the width but at least 280, and the column keeps 48 free on both
    // sides. A width of 1000 gives a panel of 360, a column starting at 408 and 544 wide; below
    // about 778 the minimum applies.
    panel_ = std::max(0.36f * app.width, 280.0f);
    x0_ = panel_ + 48;
    cw_ = app.width - panel_ - 96;
  }

  void draw() {
    brand_panel();
    step_indicator();
    // Any phase above 1 draws the finished view.
    switch (setup_.phase) {
      case 0: choosing(); break;
      case 1: installing(); break;
      default: finished(); break;
    }
  }

 private:
  std::string_view say(SetupText text) const { return setup_text(text, arabic_); }

  void brand_panel() {
    const float h = app_.height;
    app_.fill({0, 0, panel_, h}, 0, BRAND_PANEL);
    const Point centre{panel_ / 2, 0.44f * h};
    // Swings between 0 and 1 about every 3.9 seconds (2π / 1.6), and drives both the glows and the
    // logo's size.
    const float pulse = 0.5f + 0.5f * std::sin(1.6f * static_cast<float>(t_));
    // Largest first: the translucent discs overlap, so the light builds up towards the centre.
    const float glows[][2] = {{190, 0.025f}, {150, 0.045f}, {115, 0.065f}};
    for (const auto& [radius, opacity] : glows) app_.circle(centre, radius, with_alpha(p_.accent, opacity + 0.02f * pulse));
    for (int m = 0; m < 22; ++m) {
      // The 22 dots sit evenly on a slightly flattened ring that turns at 0.55 radians a second.
      const double a = TAU * m / 22 + 0.55 * t_;
      // Brightness from 0 to 1, with its peak running round the ring at 2.2 radians a second,
      // faster than the dots. The sixth power keeps the peak narrow: where the sine is 0, b is
      // only 0.5^6, about 0.016.
      const float b = static_cast<float>(std::pow(0.5 + 0.5 * std::sin(a - 2.2 * t_), 6));
      const Point dot{centre.x + 132 * static_cast<float>(std::cos(a)), centre.y + 121.44f * static_cast<float>(std::sin(a))};
      app_.circle(dot, 2.6f + 2.6f * b, with_alpha(p_.accent, 0.25f + 0.75f * b));
    }
    const float logo_h = 104 + 4 * pulse, logo_w = 1.14f * logo_h;
    app_.draw_logo({centre.x - logo_w / 2, centre.y - logo_h / 2, logo_w, logo_h}, p_.accent);
    app_.text("ZEPA", {0, centre.y + 120, panel_, 46}, 38, 800, p_.text, Align::Centre, Direction::LeftToRight);
    app_.text(say(SetupText::Tagline), {0, centre.y + 166, panel_, 24}, 14, 500, p_.muted, Align::Centre);
    std::string version = "v";
    version += VERSION;  // gcc 12 -O3 warns falsely (-Wrestrict) about "v" + std::string
    app_.text(version, {0, h - 40, panel_, 20}, 11.5f, 600, p_.dim, Align::Centre, Direction::LeftToRight);
  }

  void step_indicator() {
    const SetupText stages[] = {SetupText::StageChoose, SetupText::StageInstall, SetupText::StagePlay};
    float x = x0_;
    for (int k = 0; k < 3; ++k) {
      // Circles stay lit once reached, while only the current stage's label is bright. In phase 1
      // circles 1 and 2 are lit, and so is the line between them.
      const bool reached = setup_.phase >= k;
      app_.circle({x + 11, 46}, 11, reached ? p_.accent : p_.inset);
      app_.text(std::to_string(k + 1), {x, 35, 22, 22}, 11.5f, 800, reached ? p_.on_accent : p_.muted, Align::Centre);
      const std::string_view label = say(stages[k]);
      const float label_w = app_.measure(label, 13, 600);
      app_.text(label, {x + 28, 35, label_w + 4, 22}, 13, 600, setup_.phase == k ? p_.text : p_.muted);
      // 28 to the label's start plus a gap of 14 after it; the 40 below is the line's 26 plus the
      // same gap.
      x += label_w + 42;
      if (k < 2) {
        app_.fill({x, 45, 26, 2}, 1, k < setup_.phase ? p_.accent : p_.line);
        x += 40;
      }
    }
  }

  void mark(Point centre, Colour fill, std::string_view sign, float size, Colour colour) {
    app_.circle(centre, 12, fill);
    app_.text(sign, {centre.x - 12, centre.y - 12, 24, 24}, size, 800, colour, Align::Centre);
  }

  void option_row(R row, std::string_view first, std::string_view second, bool selected, bool installed, Act act) {
    // An installed driver's row cannot be changed, so it shows no hover border and registers no
    // hit area below.
    const bool hovered = !installed && (app_.hover == act || app_.focus_here());
    app_.fill(row, 14, selected && !installed ? with_alpha(p_.accent, 0.1f) : p_.inset);
    app_.stroke(row, 14, selected || hovered ? p_.accent : p_.line, hovered ? 2 : 1.2f);
    const Point centre{row.x + row.w - 30, row.y + row.h / 2};
    if (selected || installed) {
      mark(centre, installed ? p_.dim : p_.accent, CHECK_MARK, 13, p_.on_accent);
    } else {
      app_.circle(centre, 12, p_.line);
      app_.circle(centre, 10.5f, p_.inset);
    }
    // The text ends at row.w - 52, which leaves 10 before the mark's left edge at row.w - 42.
    app_.text(first, {row.x + 18, centre.y - 22, row.w - 70, 22}, 15, 700, p_.text);
    app_.text(second, {row.x + 18, centre.y + 2, row.w - 70, 20}, 12, 500, p_.muted);
    // Moved only here, as the hover test above still needs the action.
    if (!installed) app_.hit(std::move(act), row);
  }

  void choosing() {
    const std::string_view language = say(SetupText::OtherLanguage);
    const float language_w = app_.measure(language, 13, 700) + 28;
    app_.button(x0_ + cw_ - language_w, 30, language_w, 32, language, Style::Plain, act::ToggleLanguage{});
    app_.text(say(SetupText::ChooseTitle), {x0_, 96, cw_, 50}, 36, 800, p_.text);
    const float d = app_.para(say(SetupText::ChooseIntro), {x0_, 150, cw_, 44}, 14, p_.muted);

    // The cards start below the intro however many lines it wraps to. Two cards share the column
    // with a gap of 12: a column of 544 gives 266 each.
    const float cards_y = 150 + d + 22, card_w = (cw_ - 12) / 2;
    option_row({x0_, cards_y, card_w, 74}, say(SetupText::DesktopOption), say(SetupText::DesktopNote), setup_.desktop,
               false, act::SetupToggle{"desktop"});
    option_row({x0_ + card_w + 12, cards_y, card_w, 74}, say(SetupText::AutostartOption),
               say(SetupText::AutostartNote), setup_.autostart, false, act::SetupToggle{"autostart"});

    const float heading_y = cards_y + 96;
    app_.text(say(SetupText::DriversHeading), {x0_, heading_y, cw_, 18}, 12, 600, p_.muted);
    float y = heading_y + 26;
    for (const SetupDriver& driver : setup_.drivers) {
      std::string first(step_text(arabic_, driver.name));
      if (driver.installed) first += std::string(NOTE_SEPARATOR) + std::string(say(SetupText::Installed));
      // The driver's name doubles as the toggle's key, which setup_toggle compares with the
      // record's names.
      option_row({x0_, y, cw_, 60}, first, say(driver_note(driver.name)), driver.chosen, driver.installed,
                 act::SetupToggle{driver.name});
      y += 68;
    }

    const float h = app_.height;
    // The footer is placed from the bottom edge. Its text gives up 230 of the width: the button's
    // 210 and a gap of 20.
    app_.text(say(SetupText::InstallsTo), {x0_, h - 74, cw_ - 230, 18}, 11.5f, 600, p_.dim);
    app_.text(install::install_dir(), {x0_, h - 56, cw_ - 230, 18}, 11.5f, 500, p_.muted, Align::Start,
              Direction::LeftToRight);
    app_.button(x0_ + cw_ - 210, h - 84, 210, 52, say(SetupText::InstallNow), Style::Accent, act::StartInstall{});
  }

  static SetupText driver_note(std::string_view name) {
    if (name == "vigem") return SetupText::VigemNote;
    if (name == "vdd") return SetupText::VddNote;
    return SetupText::CableNote;
  }

  void installing() {
    app_.text(say(SetupText::InstallingTitle), {x0_, 96, cw_, 50}, 36, 800, p_.text);
    app_.fill({x0_, 166, cw_, 10}, 5, p_.inset);
    const float f = progress_share(setup_.steps) * cw_;
    app_.fill({x0_, 166, f, 10}, 5, p_.accent);
    const float shimmer_w = std::min(f, 60.0f);
    // The highlight runs from the bar's start to its filled end every 1.4 seconds or so. With 200
    // filled it is 60 wide and its left edge travels 140; with less than 60 filled it covers the
    // whole filled part and stands still.
    app_.fill({x0_ + std::max(f - 60, 0.0f) * frac(0.7 * t_), 166, shimmer_w, 10}, 5, with_alpha(WHITE, 0.18f));

    float y = 200;
    for (const SetupStep& step : setup_.steps) {
      app_.fill({x0_, y, cw_, 54}, 14, p_.inset);
      step_icon(step.state, {x0_ + 28, y + 27});
      const bool waiting = step.state == StepState::Waiting;
      app_.text(step_text(arabic_, step.name), {x0_ + 56, y + 8, cw_ - 70, 22}, 14.5f, 700,
                waiting ? p_.muted : p_.text);
      if (!step.detail.empty())
        app_.text(step.detail, {x0_ + 56, y + 29, cw_ - 70, 18}, 12, 500,
                  step.state == StepState::Failed ? p_.danger : p_.muted);
      y += 62;
    }
  }

  void step_icon(StepState state, Point centre) {
    switch (state) {
      case StepState::Waiting: app_.circle(centre, 6, p_.line); break;
      case StepState::Running:
        for (int j = 0; j < 8; ++j) {
          // Eight dots 45 degrees apart, turning at 6 radians a second. Opacity rises from 0.2 to
          // 0.9 with j, so the brightest dot leads and the others trail behind it.
          const double angle = TAU * j / 8 + 6 * t_;
          app_.circle({centre.x + 9 * static_cast<float>(std::cos(angle)), centre.y + 9 * static_cast<float>(std::sin(angle))},
                      2.2f, with_alpha(p_.accent, 0.2f + 0.1f * static_cast<float>(j)));
        }
        break;
      case StepState::Done: mark(centre, p_.accent, CHECK_MARK, 13, p_.on_accent); break;
      case StepState::Failed: mark(centre, p_.danger, CROSS_MARK, 16, WHITE); break;
    }
  }

  void finished() {
    app_.circle({x0_ + 50, 146}, 50, p_.accent);
    app_.text(CHECK_MARK, {x0_, 96, 100, 100}, 52, 800, p_.on_accent, Align::Centre);
    app_.text(say(SetupText::DoneTitle), {x0_, 224, cw_, 50}, 38, 800, p_.text);
    const bool any_failed = std::any_of(setup_.steps.begin(), setup_.steps.end(),
                                        [](const SetupStep& step) { return step.state == StepState::Failed; });
    const float q = app_.para(say(any_failed ? SetupText::DoneSome : SetupText::DoneAll), {x0_, 280, cw_, 70}, 14.5f,
                              p_.muted);
    const float y = 280 + q + 30;
    app_.button(x0_, y, 200, 52, say(SetupText::OpenZepa), Style::Accent, act::OpenInstalled{});
    app_.button(x0_ + 214, y, 130, 52, say(SetupText::Close), Style::Plain, act::Quit{});
    // Failed steps are listed under the buttons, 70 apart, each with the detail the run stored as
    // its reason.
    float failed_y = y + 70;
    for (const SetupStep& step : setup_.steps) {
      if (step.state != StepState::Failed) continue;
      app_.para(std::string(step_text(arabic_, step.name)) + ": " + step.detail, {x0_, failed_y, cw_, 40}, 12.5f,
                p_.danger);
      failed_y += 70;
    }
  }

  App& app_;
  const Setup& setup_;
  const double t_;
  // Refers into the App, so a view must not outlive the App it was built from.
  const Palette& p_;
  const bool arabic_;
  float panel_ = 280, x0_ = 0, cw_ = 0;
};

}  // namespace

float progress_share(const std::vector<SetupStep>& steps) {
  // A failed step counts as ended too, so a failure does not hold the bar back.
  const auto ended = std::count_if(steps.begin(), steps.end(), [](const SetupStep& step) {
    return step.state == StepState::Done || step.state == StepState::Failed;
  });
  const float count = static_cast<float>(std::max<std::size_t>(steps.size(), 1));
  // With 2 of 5 steps ended this is 2.35 / 5 = 0.47. With all 5 ended it would be 1.07, hence the
  // cap.
  return std::min((static_cast<float>(ended) + 0.35f) / count, 1.0f);
}

void draw_setup(App& app, const Setup& setup, double t) { SetupView(app, setup, t).draw(); }

void setup_screen(App& app) {
  std::optional<Setup> copy;
  {
    // Held only for the copy, so the installation thread can go on changing steps while the frame
    // is drawn.
    std::lock_guard lock(SETUP.mutex);
    copy = SETUP.record;
  }
  if (!copy) return;
  // Nanoseconds, to match SETUP_T0; both clocks must count from the same start for the difference
  // to mean anything.
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(app.now().time_since_epoch()).count();
  draw_setup(app, *copy, setup_seconds(static_cast<std::uint64_t>(now)));
}

}  // namespace zepa::ui::native
