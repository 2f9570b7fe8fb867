# Carries the kit's pictures inside the library as base64 text, so that no file
# outside the library is needed at run time.
#
# Included by the top CMakeLists.txt, it adds a build step that writes
# ${PROJECT_BINARY_DIR}/generated/assets/embedded_assets.cpp from src/assets/
# and adds that source to vantorix_sdk_objects. Run as a script
# (cmake -DINPUT=... -DOUTPUT=... -P EmbedAssets.cmake) it does the writing.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR byteCount "${hexLength} / 2")
  math(EXPR rest "${byteCount} % 3")
  # Pad with zero bytes to whole groups of three; their characters become "=".
  if(rest EQUAL 1)
    string(APPEND hex "0000")
  elseif(rest EQUAL 2)
    string(APPEND hex "00")
  endif()
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(REGEX MATCHALL "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]" groups "${hex}")
  set(text "")
  set(line "")
  set(column 0)
  foreach(group IN LISTS groups)
    math(EXPR value "0x${group}")
    math(EXPR i0 "(${value} >> 18) & 63")
    math(EXPR i1 "(${value} >> 12) & 63")
    math(EXPR i2 "(${value} >> 6) & 63")
    math(EXPR i3 "${value} & 63")
    string(SUBSTRING "${alphabet}" ${i0} 1 c0)
    string(SUBSTRING "${alphabet}" ${i1} 1 c1)
    string(SUBSTRING "${alphabet}" ${i2} 1 c2)
    string(SUBSTRING "${alphabet}" ${i3} 1 c3)
    string(APPEND line "${c0}${c1}${c2}${c3}")
    math(EXPR column "${column} + 1")
    if(column EQUAL 19)
      string(APPEND text "    \"${line}\"\n")
      set(line "")
      set(column 0)
    endif()
  endforeach()
  if(rest EQUAL 1)
    string(REGEX REPLACE "..$" "==" line "${line}")
  elseif(rest EQUAL 2)
    string(REGEX REPLACE ".$" "=" line "${line}")
  endif()
  if(NOT line STREQUAL "")
    string(APPEND text "    \"${line}\"\n")
  endif()
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from src/assets/ at build time; do not edit.\n"
    "#include \"assets/embedded_assets.h\"\n\n"
    "namespace vantorix {\n\n"
    "std::string_view EmbeddedAssets::loginBackgroundBase64() {\n"
    "  static constexpr char kText[] =\n${text}    \"\";\n"
    "  return {kText, sizeof(kText) - 1};\n"
    "}\n\n"
    "}  // namespace vantorix\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(VANTORIX_EMBEDDED_ASSETS_CPP ${PROJECT_BINARY_DIR}/generated/assets/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${VANTORIX_EMBEDDED_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/assets
  COMMAND ${CMAKE_COMMAND}
    -DINPUT=${PROJECT_SOURCE_DIR}/src/assets/login_background.png
    -DOUTPUT=${VANTORIX_EMBEDDED_ASSETS_CPP}
    -P ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/src/assets/login_background.png ${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake
  COMMENT "Embedding the login background picture"
  VERBATIM)
target_sources(vantorix_sdk_objects PRIVATE ${VANTORIX_EMBEDDED_ASSETS_CPP})
