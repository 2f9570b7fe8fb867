# Carries the kit's pictures inside the library, so that no file outside the
# library is needed at run time. The login background is kept in the
# repository as base64 text (src/assets/login_background.png.b64); this step
# copies that file's bytes into a C array unchanged.
#
# Included by the top CMakeLists.txt, it adds a build step that writes
# ${PROJECT_BINARY_DIR}/generated/assets/embedded_assets.cpp and adds that
# source to vantorix_sdk_objects. Run as a script
# (cmake -DINPUT=... -DOUTPUT=... -P EmbedAssets.cmake) it does the writing.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # One source line per line of the text.
  string(REPLACE "0x0a," "0x0a,\n    " bytes "${bytes}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from src/assets/ at build time; do not edit.\n"
    "#include \"assets/embedded_assets.h\"\n\n"
    "namespace vantorix {\n\n"
    "std::string_view EmbeddedAssets::loginBackgroundBase64() {\n"
    "  static constexpr char kText[] = {\n    ${bytes}};\n"
    "  return {kText, sizeof(kText)};\n"
    "}\n\n"
    "}  // namespace vantorix\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(VANTORIX_LOGIN_BACKGROUND ${PROJECT_SOURCE_DIR}/src/assets/login_background.png.b64)
set(VANTORIX_EMBEDDED_ASSETS_CPP ${PROJECT_BINARY_DIR}/generated/assets/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${VANTORIX_EMBEDDED_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/assets
  COMMAND ${CMAKE_COMMAND}
    -DINPUT=${VANTORIX_LOGIN_BACKGROUND}
    -DOUTPUT=${VANTORIX_EMBEDDED_ASSETS_CPP}
    -P ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  DEPENDS ${VANTORIX_LOGIN_BACKGROUND} ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  COMMENT "Embedding the login background picture"
  VERBATIM)
target_sources(vantorix_sdk_objects PRIVATE ${VANTORIX_EMBEDDED_ASSETS_CPP})
