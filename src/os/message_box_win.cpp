/*
 * Shows the box with MessageBoxW and turns the pressed button into an Answer.
 */
#include "os/message_box.hpp"

#include "os/win.hpp"

namespace zepa::os {

Answer message_box(const MessageBoxText& box) {
  const int pressed = MessageBoxW(nullptr, win::wide(box.text).c_str(), win::wide(box.caption).c_str(),
                                  static_cast<UINT>(message_box_style(box)));
  // An Ok box answers Ok whatever the call returned.
  if (box.buttons == Buttons::Ok) return Answer::Ok;
  return pressed == IDYES ? Answer::Yes : Answer::No;
}

}  // namespace zepa::os
