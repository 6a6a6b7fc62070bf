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

zepa_module(BOTH core/text.cpp)
zepa_module(
  BOTH os/console.cpp os/error.cpp os/env.cpp os/file.cpp os/socket.cpp
  WIN os/env_win.cpp os/file_win.cpp os/random_win.cpp os/console_win.cpp os/startup_win.cpp os/error_win.cpp
      os/socket_win.cpp
  POSIX os/sim_words.cpp os/sim_log.cpp os/env_posix.cpp os/file_posix.cpp os/random_posix.cpp os/console_posix.cpp os/startup_posix.cpp os/error_posix.cpp
        os/socket_posix.cpp)
zepa_module(BOTH crypto/crypto.cpp crypto/ed25519.cpp crypto/spake2.cpp)
zepa_module(BOTH proto/util.cpp proto/config.cpp proto/keys.cpp proto/socket.cpp proto/packets.cpp proto/link.cpp proto/input.cpp)
zepa_module(WIN os/lookup_win.cpp POSIX os/lookup_posix.cpp)
zepa_module(BOTH settings/settings.cpp)
zepa_module(BOTH app/dispatch.cpp app/commands.cpp app/pending.cpp)
zepa_module(
  BOTH client/options.cpp client/options_settings.cpp client/token.cpp client/status.cpp client/params.cpp
       client/prompt.cpp client/handshake.cpp client/target.cpp client/discover.cpp client/pair.cpp
       client/session.cpp client/session_io.cpp client/input.cpp client/pad.cpp client/window_input.cpp
       client/window_script.cpp client/reassembly.cpp client/adaptive.cpp client/round_trip.cpp client/simulated_loss.cpp
       client/replay_window.cpp client/stats.cpp client/video.cpp client/cursor.cpp client/window_shared.cpp
       client/receive.cpp client/host_extras.cpp client/mic.cpp client/clip_share.cpp
  WIN client/screen_win.cpp client/caps_win.cpp client/window_win.cpp client/pad_win.cpp client/video_win.cpp
  POSIX client/screen_posix.cpp client/caps_posix.cpp client/window_posix.cpp client/pad_posix.cpp
        client/video_posix.cpp)
zepa_module(BOTH d3d/geometry.cpp d3d/colour.cpp)
zepa_module(
  BOTH host/mapping.cpp host/shards.cpp host/encoder.cpp host/capture_loop.cpp host/video_events.cpp host/stream.cpp
  WIN host/capture_win.cpp
  POSIX host/capture_posix.cpp host/sim_encoder_posix.cpp host/sim_unit_posix.cpp)
zepa_module(
  BOTH sound/pcm.cpp sound/sound.cpp
  WIN sound/sound_win.cpp
  POSIX sound/sound_posix.cpp)
zepa_module(BOTH host/audio.cpp host/audio_thread.cpp host/guest_media.cpp)
zepa_module(
  BOTH host/cursor.cpp host/cursor_thread.cpp
  WIN host/cursor_win.cpp
  POSIX host/cursor_posix.cpp)
zepa_module(
  BOTH clip/clip.cpp
  WIN clip/clip_win.cpp
  POSIX clip/clip_posix.cpp)
zepa_module(
  BOTH apps/apps.cpp
  WIN apps/apps_win.cpp
  POSIX apps/apps_posix.cpp)
zepa_module(
  BOTH host/input.cpp host/input_sim.cpp host/vigem.cpp
  WIN host/input_win.cpp
  POSIX host/input_posix.cpp)
zepa_module(
  BOTH host/command.cpp host/lines.cpp host/rules.cpp host/pipeline.cpp host/input_glue.cpp host/fanout.cpp
       host/session.cpp host/admission.cpp host/guest_packets.cpp host/run.cpp host/local_ip.cpp
  WIN host/platform_win.cpp
  POSIX host/platform_posix.cpp)
