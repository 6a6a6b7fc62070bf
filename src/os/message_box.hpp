// A message box without owner window, shown and waited for on the calling thread.
// Natively nothing is shown: "message_box CAPTION | TEXT | STYLE" is recorded to the stand-ins'
// log (os/sim_log.hpp; each line feed of the text as "\n", STYLE the decimal style word) and a
// Yes/No box is answered Yes exactly when ZEPA_SIM_ANSWER is "yes", else No.
#pragma once

#include <cstdint>
#include <string>

namespace zepa::os {

enum class Buttons { Ok, YesNo };
enum class Icon { Information, Question };
enum class Answer { Ok, Yes, No };

struct MessageBoxText {
  std::string caption, text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::Information;
  bool right_to_left = false;  // right-aligned and read right to left (MB_RIGHT | MB_RTLREADING)
};

// The MessageBoxW style word for the box.
std::uint32_t message_box_style(const MessageBoxText& box);

// Any answer but Yes of a Yes/No box, including a failure to show it, is No.
Answer message_box(const MessageBoxText& box);

}  // namespace zepa::os
