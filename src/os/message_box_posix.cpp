// Native stand-in for message boxes: recorded, and answered from ZEPA_SIM_ANSWER.
#include "os/message_box.hpp"

#include "os/env.hpp"
#include "os/sim_log.hpp"

namespace zepa::os {

Answer message_box(const MessageBoxText& box) {
  std::string text;
  for (char c : box.text) text += c == '\n' ? std::string("\\n") : std::string(1, c);
  sim_log("message_box " + box.caption + " | " + text + " | " + std::to_string(message_box_style(box)));
  if (box.buttons == Buttons::Ok) return Answer::Ok;
  return get_env("ZEPA_SIM_ANSWER") == "yes" ? Answer::Yes : Answer::No;
}

}  // namespace zepa::os
