# Explicit source lists, one block per module. `_win.cpp` files build only for Windows,
# `_posix.cpp` files only natively.
set(ZEPA_SOURCES "")
macro(zepa_module)
  cmake_parse_arguments(M "" "" "BOTH;WIN;POSIX" ${ARGN})
  foreach(f ${M_BOTH})
    list(APPEND ZEPA_SOURCES ${CMAKE_SOURCE_DIR}/src/${f})
  endforeach()
  if(WIN32)
    foreach(f ${M_WIN})
      list(APPEND ZEPA_SOURCES ${CMAKE_SOURCE_DIR}/src/${f})
    endforeach()
  else()
    foreach(f ${M_POSIX})
      list(APPEND ZEPA_SOURCES ${CMAKE_SOURCE_DIR}/src/${f})
    endforeach()
  endif()
endmacro()

# In layer order; tools/check_layers.py holds the table the includes must follow.
zepa_module(BOTH core/text.cpp)
zepa_module(
  BOTH os/console.cpp os/error.cpp os/env.cpp os/file.cpp os/socket.cpp os/shell.cpp os/stream.cpp os/tcp.cpp os/process.cpp os/tool.cpp os/message_box.cpp
  WIN os/env_win.cpp os/registry_win.cpp os/shell_win.cpp os/file_win.cpp os/random_win.cpp os/console_win.cpp os/startup_win.cpp os/error_win.cpp
      os/socket_win.cpp os/lookup_win.cpp os/stream_win.cpp os/tcp_win.cpp os/process_win.cpp os/tool_win.cpp os/message_box_win.cpp
  POSIX os/sim_words_posix.cpp os/sim_log_posix.cpp os/registry_posix.cpp os/shell_posix.cpp os/env_posix.cpp os/file_posix.cpp os/random_posix.cpp
        os/console_posix.cpp os/startup_posix.cpp os/error_posix.cpp os/socket_posix.cpp os/lookup_posix.cpp os/stream_posix.cpp
        os/tcp_posix.cpp os/process_posix.cpp os/tool_posix.cpp os/message_box_posix.cpp)
zepa_module(BOTH crypto/crypto.cpp crypto/ed25519.cpp crypto/spake2.cpp)
zepa_module(
  BOTH proto/util.cpp proto/config.cpp proto/keys.cpp proto/token.cpp proto/socket.cpp proto/packets.cpp proto/shard.cpp proto/cursor.cpp
       proto/link.cpp proto/input.cpp)
zepa_module(BOTH settings/settings.cpp)
# The cloud channel lives beside the program's sources, under its own include root ("wire/...").
list(APPEND ZEPA_SOURCES ${CMAKE_SOURCE_DIR}/cloud/src/wire/pair.cpp ${CMAKE_SOURCE_DIR}/cloud/src/wire/channel.cpp)
zepa_module(
  BOTH cloud/cloud.cpp cloud/view.cpp cloud/account.cpp cloud/token.cpp cloud/connection.cpp
  WIN cloud/token_win.cpp
  POSIX cloud/token_posix.cpp)
zepa_module(
  BOTH sound/pcm.cpp sound/sound.cpp
  WIN sound/sound_win.cpp
  POSIX sound/sound_posix.cpp)
zepa_module(
  BOTH clip/clip.cpp
  WIN clip/clip_win.cpp
  POSIX clip/clip_posix.cpp)
zepa_module(
  BOTH apps/apps.cpp
  WIN apps/apps_win.cpp
  POSIX apps/apps_posix.cpp)
zepa_module(
  BOTH d3d/geometry.cpp d3d/colour.cpp
  WIN d3d/device_win.cpp d3d/shader_win.cpp d3d/converter_win.cpp)
zepa_module(POSIX sim/sim_unit_posix.cpp)
zepa_module(
  BOTH display/display.cpp display/memory.cpp
  WIN display/display_win.cpp
  POSIX display/display_posix.cpp)
zepa_module(
  BOTH vdd/layout.cpp vdd/vdd.cpp vdd/probe.cpp vdd/fake.cpp
  WIN vdd/driver_win.cpp
  POSIX vdd/driver_posix.cpp)
zepa_module(BOTH web/http.cpp web/websocket.cpp)
zepa_module(BOTH link/invite.cpp link/hosted.cpp link/texts.cpp link/relay.cpp link/room.cpp link/pump.cpp link/tunnel.cpp
     link/bridge.cpp link/quick_tunnel.cpp)

# The host: its process and lines, then one folder per concern.
zepa_module(
  BOTH host/command.cpp host/lines.cpp host/platform.cpp host/run.cpp
  WIN host/platform_win.cpp
  POSIX host/platform_posix.cpp)
zepa_module(
  BOTH host/session/rules.cpp host/session/session.cpp host/session/admission.cpp host/session/guest_packets.cpp
       host/session/local_ip.cpp)
zepa_module(BOTH host/stream/mapping.cpp host/stream/stream.cpp host/stream/fanout.cpp host/stream/pipeline.cpp)
zepa_module(
  BOTH host/video/shards.cpp host/video/encoder.cpp host/video/capture_loop.cpp host/video/video_events.cpp
  WIN host/video/capture_win.cpp host/video/windows_win.cpp host/video/duplication_win.cpp
      host/video/surfaces_win.cpp host/video/mf_encoder_win.cpp
  POSIX host/video/capture_posix.cpp host/video/sim_encoder_posix.cpp host/video/windows_posix.cpp)
zepa_module(
  BOTH host/diagnostics/sps.cpp host/diagnostics/report.cpp
  WIN host/diagnostics/diagnostics_win.cpp
  POSIX host/diagnostics/diagnostics_posix.cpp)
zepa_module(
  BOTH host/media/audio.cpp host/media/audio_thread.cpp host/media/guest_media.cpp host/media/cursor.cpp
       host/media/cursor_thread.cpp
  WIN host/media/cursor_win.cpp
  POSIX host/media/cursor_posix.cpp)
zepa_module(
  BOTH host/input/input.cpp host/input/sim_input.cpp host/input/vigem.cpp host/input/input_glue.cpp
  WIN host/input/input_win.cpp
  POSIX host/input/input_posix.cpp)

# The player.
zepa_module(
  BOTH client/options.cpp client/options_settings.cpp client/status.cpp client/params.cpp client/run.cpp
  WIN client/screen_win.cpp
  POSIX client/screen_posix.cpp)
zepa_module(
  BOTH client/session/prompt.cpp client/session/handshake.cpp client/session/target.cpp client/session/discover.cpp
       client/session/pair.cpp client/session/session_io.cpp client/session/invite_route.cpp)
zepa_module(
  BOTH client/receive/reassembly.cpp client/receive/adaptive.cpp client/receive/round_trip.cpp
       client/receive/simulated_loss.cpp client/receive/replay_window.cpp client/receive/stats.cpp
       client/receive/receive.cpp)
zepa_module(
  BOTH client/video/video.cpp client/video/decoder.cpp client/video/probe.cpp client/video/sample.cpp
  WIN client/video/caps_win.cpp client/video/video_win.cpp client/video/mf_win.cpp client/video/probe_win.cpp
  POSIX client/video/caps_posix.cpp client/video/video_posix.cpp client/video/probe_posix.cpp)
zepa_module(BOTH client/media/cursor.cpp client/media/host_extras.cpp client/media/mic.cpp client/media/clip_share.cpp)
zepa_module(
  BOTH client/input/input.cpp client/input/pad.cpp
  WIN client/input/pad_win.cpp
  POSIX client/input/pad_posix.cpp)
zepa_module(
  BOTH client/window/window_input.cpp client/window/window_script.cpp client/window/window_shared.cpp
       client/window/window_layout.cpp
  WIN client/window/window_win.cpp client/window/window_bars_win.cpp
  POSIX client/window/window_posix.cpp)

zepa_module(BOTH games/vdf.cpp games/steam.cpp games/epic.cpp games/gog.cpp games/custom.cpp games/library.cpp
                 games/command.cpp)
zepa_module(
  BOTH drivers/progress.cpp drivers/catalog.cpp drivers/files.cpp drivers/command.cpp
  WIN drivers/system_win.cpp
  POSIX drivers/system_posix.cpp)
zepa_module(BOTH install/packaged.cpp install/install.cpp install/layout.cpp install/quoting.cpp install/messages.cpp install/uninstall.cpp
  WIN install/shortcut_win.cpp
  POSIX install/shortcut_posix.cpp)
zepa_module(
  BOTH update/manifest.cpp update/update.cpp update/publish.cpp update/entry.cpp
  WIN update/release_win.cpp
  POSIX update/release_posix.cpp)

zepa_module(BOTH ui/qr/qr.cpp)
zepa_module(
  BOTH tray/tray.cpp
  WIN tray/tray_win.cpp
  POSIX tray/tray_posix.cpp)
zepa_module(BOTH urlscheme/urlscheme.cpp)

zepa_module(
  BOTH ui/http.cpp ui/state.cpp ui/seams.cpp ui/route.cpp ui/run.cpp ui/peer.cpp ui/assets.cpp ui/assets.S
  WIN ui/peer_win.cpp
  POSIX ui/peer_posix.cpp)
zepa_module(BOTH ui/shell/login.cpp ui/shell/invite.cpp ui/shell/launch.cpp ui/shell/setup.cpp)
zepa_module(BOTH ui/cloud/services.cpp ui/cloud/actions.cpp ui/cloud/incoming.cpp ui/cloud/game_start.cpp
                 ui/cloud/background.cpp)
zepa_module(BOTH ui/child/child.cpp ui/child/intake.cpp ui/child/command.cpp)
zepa_module(
  BOTH ui/native/platform.cpp ui/native/app.cpp ui/native/scroll.cpp ui/native/texts.cpp ui/native/texts_table.cpp
       ui/native/record.cpp ui/native/snapshot.cpp ui/native/focus.cpp ui/native/perform.cpp ui/native/acts.cpp
       ui/native/window.cpp ui/native/paint.cpp
  WIN ui/native/window_win.cpp ui/native/canvas_win.cpp
  POSIX ui/native/window_posix.cpp)
# The setup window and its installation run.
zepa_module(BOTH ui/native/setup/setup_texts.cpp ui/native/setup/setup.cpp ui/native/setup/progress.cpp
                 ui/native/setup/run.cpp ui/native/setup/screen.cpp)

# The window's Acts by area and the workers that carry their slow routes.
zepa_module(BOTH ui/native/acts/work.cpp ui/native/acts/share.cpp ui/native/acts/account.cpp
                 ui/native/acts/settings.cpp ui/native/acts/games.cpp)

# The window's account and games views.
zepa_module(BOTH ui/native/explain.cpp ui/native/account/account.cpp ui/native/account/signed_in.cpp
                 ui/native/games/games.cpp)
# The main screen and its cards.
zepa_module(BOTH ui/native/main/card.cpp ui/native/main/stats.cpp ui/native/main/share.cpp ui/native/main/friends.cpp
                 ui/native/main/main.cpp)
# The settings view's rows.
zepa_module(BOTH ui/native/settings/rows.cpp)
zepa_module(
  BOTH ui/native/covers/covers.cpp
  WIN ui/native/covers/covers_win.cpp
  POSIX ui/native/covers/covers_posix.cpp)

zepa_module(BOTH app/dispatch.cpp app/commands.cpp app/account.cpp)
