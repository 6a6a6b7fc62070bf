# Header-only libraries and libgcrypt for both builds.
add_library(zepa_third_party INTERFACE)
target_compile_definitions(zepa_third_party INTERFACE FMT_HEADER_ONLY JSON_NOEXCEPTION)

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
  target_link_options(zepa_third_party INTERFACE -static)
  target_link_libraries(zepa_third_party INTERFACE gcrypt gpg-error bcrypt ws2_32 iphlpapi winmm setupapi d3d11 dxgi d3dcompiler mfplat mfuuid strmiids ole32 oleaut32 gdi32 user32 dwmapi)
  target_compile_definitions(zepa_third_party INTERFACE UNICODE _UNICODE)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(zepa_third_party INTERFACE gcrypt gpg-error Threads::Threads)
endif()
