# nlohmann-json (header-only), fmt (compiled once) and libgcrypt for both builds.
add_library(zepa_third_party INTERFACE)
target_compile_definitions(zepa_third_party INTERFACE JSON_NOEXCEPTION)

if(WIN32)
  # The MinGW sysroot does not see /usr/include, and adding it would pull glibc headers
  # into the Windows build: link just the two header-only libraries into the build tree.
  set(ZEPA_HEADER_DIR ${CMAKE_BINARY_DIR}/third_party_include)
  file(MAKE_DIRECTORY ${ZEPA_HEADER_DIR})
  foreach(lib nlohmann fmt)
    if(NOT EXISTS ${ZEPA_HEADER_DIR}/${lib})
      file(CREATE_LINK /usr/include/${lib} ${ZEPA_HEADER_DIR}/${lib} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(zepa_third_party SYSTEM INTERFACE ${ZEPA_HEADER_DIR})
  # fmt header-only costs every file that uses it seconds of compile time; the sysroot has no
  # libfmt, so its compiled part is built here once.
  add_library(zepa_fmt STATIC ${CMAKE_SOURCE_DIR}/cmake/fmt_library.cpp)
  target_include_directories(zepa_fmt SYSTEM PUBLIC ${ZEPA_HEADER_DIR})
  target_link_libraries(zepa_third_party INTERFACE zepa_fmt)
  target_link_options(zepa_third_party INTERFACE -static)
  target_link_libraries(zepa_third_party INTERFACE gcrypt gpg-error bcrypt secur32 crypt32 ws2_32 iphlpapi winmm setupapi d3d11 dxgi d3dcompiler mfplat mfuuid wmcodecdspuuid strmiids ole32 oleaut32 uuid gdi32 user32 dwmapi shell32 windowscodecs d2d1 dwrite)
  target_compile_definitions(zepa_third_party INTERFACE UNICODE _UNICODE)
else()
  find_package(Threads REQUIRED)
  find_package(fmt REQUIRED)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(zepa_third_party INTERFACE fmt::fmt gcrypt gpg-error OpenSSL::SSL Threads::Threads)
endif()
