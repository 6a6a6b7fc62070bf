// The account, games, main and settings views over any state document (its cloud part comes
// from the server as received, its hosts from the network), and the QR encoder over any text: no member of the wrong type, no size and no
// page number may crash a frame. Drawn without a render target, so no cover is fetched.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/clock.hpp"
#include "ui/native/account/account.hpp"
#include "ui/native/games/games.hpp"
#include "ui/native/main/main.hpp"
#include "ui/native/record.hpp"
#include "ui/native/settings/rows.hpp"
#include "ui/qr/qr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zepa::ui::native;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto matrix = zepa::ui::qr::encode(bytes)) {
    if (matrix->size < 21 || matrix->size > 177 || matrix->dark.size() != std::size_t(matrix->size) * matrix->size)
      std::abort();
  }
  const Json state = Json::parse(bytes, nullptr, false);
  if (state.is_discarded()) return 0;
  static const zepa::os::SystemClock clock;
  Headless handles;
  App app{headless_platform(handles), std::make_shared<zepa::ui::SharedState>(), clock};
  app.width = size % 2 ? 960 : 120;
  app.height = size % 3 ? 640 : 90;
  app.arabic = size % 5 == 0;
  app.account_mode = size % 7 == 0 ? 1 : 0;
  app.page = size * 977;
  app.device = "9";
  account_screen(app, state);
  games_screen(app, state);
  main_screen(app, state);
  app.view = 2;
  for (app.tab = 0; app.tab < 4; ++app.tab) settings_rows(app, state, ROWS_TOP);
  return 0;
}
