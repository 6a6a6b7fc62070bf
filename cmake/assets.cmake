# Files of assets/ built into the program file: each becomes "assets/<name>.inc" in the build
# tree, its bytes as a list for an array initialiser. Editing an asset reconfigures.
set(ZEPA_ASSET_DIR ${CMAKE_BINARY_DIR}/generated)
function(zepa_embed_asset name)
  set(source ${CMAKE_SOURCE_DIR}/assets/${name})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(CONFIGURE OUTPUT ${ZEPA_ASSET_DIR}/assets/${name}.inc CONTENT "${bytes}\n")
endfunction()

zepa_embed_asset(landing.html)
target_include_directories(zepa_core PRIVATE ${ZEPA_ASSET_DIR})

# The page and the clip go in whole through the assembler's .incbin (src/ui/assets.S).
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ui/assets.S PROPERTIES
  COMPILE_OPTIONS "-Wa,-I${CMAKE_SOURCE_DIR}/assets"
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/assets/index.html;${CMAKE_SOURCE_DIR}/assets/intro.mp4")
