/*
 * Runs the uninstall from the question to the leftover script. Running copies are stopped before
 * anything is deleted, then shortcuts and registry entries go, and the program folder is left to a
 * cmd script that starts last. Once the user has said yes, a failed step does not stop the later
 * ones, and the result is still ok.
 */
#include "install/install.hpp"

#include <vector>

#include "install/layout.hpp"
#include "install/messages.hpp"
#include "os/env.hpp"
#include "os/message_box.hpp"
#include "os/tool.hpp"
#include "settings/settings.hpp"

namespace zepa::install {

Status uninstall() {
  // A packaged install is left alone, without even a question.
  if (packaged()) return ok();
  const UninstallTexts texts = uninstall_texts(settings::Settings::load().get("lang"));
  os::MessageBoxText box{std::string(texts.title), texts.question, os::Buttons::YesNo, os::Icon::Question,
                         texts.right_to_left};
  if (os::message_box(box) != os::Answer::Yes) return ok();
  stop_installed();
  for (const auto folder : {os::KnownFolder::Programs, os::KnownFolder::Desktop}) {
    if (const auto path = os::known_folder(folder)) remove_shortcuts(*path);
  }
  // "/v" removes one named value and leaves the rest of its key; the other two commands delete
  // whole keys.
  const std::vector<std::vector<std::string>> deletes = {
      {"delete", std::string(RUN_KEY), "/v", std::string(PRODUCT), "/f"},
      {"delete", std::string(SCHEME_KEY), "/f"},
      {"delete", std::string(UNINSTALL_KEY), "/f"}};
  for (const auto& arguments : deletes) reg(arguments);
  box.text = texts.farewell;
  box.buttons = os::Buttons::Ok;
  box.icon = os::Icon::Information;
  (void)os::message_box(box);
  // The script outlives this process, which still holds the program file it must delete.
  if (const auto script = write_removal_script()) {
    const std::vector<std::string> arguments = {"/c", *script};
    (void)os::start_tool(os::Tool::Cmd, arguments, os::temp_folder());
  }
  return ok();
}

}  // namespace zepa::install
