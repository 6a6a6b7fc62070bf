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
  BOTH os/console.cpp os/error.cpp os/env.cpp
  WIN os/env_win.cpp os/random_win.cpp os/console_win.cpp os/startup_win.cpp os/error_win.cpp
  POSIX os/env_posix.cpp os/random_posix.cpp os/console_posix.cpp os/startup_posix.cpp os/error_posix.cpp)
zepa_module(BOTH proto/util.cpp)
zepa_module(BOTH app/dispatch.cpp app/commands.cpp app/pending.cpp)
zepa_module(BOTH client/options.cpp client/reassembly.cpp client/adaptive.cpp
  client/round_trip.cpp client/simulated_loss.cpp client/replay_window.cpp client/stats.cpp
  client/video.cpp)
