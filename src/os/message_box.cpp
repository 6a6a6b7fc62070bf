#include "os/message_box.hpp"

namespace zepa::os {
namespace {

// The values of winuser.h, kept here so that the stand-in records what Windows would get.
constexpr std::uint32_t MB_YESNO = 0x4, MB_ICONQUESTION = 0x20, MB_ICONINFORMATION = 0x40, MB_RIGHT = 0x80000,
                        MB_RTLREADING = 0x100000;

}  // namespace

std::uint32_t message_box_style(const MessageBoxText& box) {
  std::uint32_t style = box.buttons == Buttons::YesNo ? MB_YESNO : 0;
  style |= box.icon == Icon::Question ? MB_ICONQUESTION : MB_ICONINFORMATION;
  if (box.right_to_left) style |= MB_RIGHT | MB_RTLREADING;
  return style;
}

}  // namespace zepa::os
