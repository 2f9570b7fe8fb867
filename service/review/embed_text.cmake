# Writes OUTPUT, a C++ source defining ReviewAssets from the text files SCRIPT
# and STYLE as raw string literals. Run as a script:
#   cmake -DSCRIPT=... -DSTYLE=... -DOUTPUT=... -P embed_text.cmake
set(delimiter "vtxasset")
foreach(name SCRIPT STYLE)
  file(READ "${${name}}" text_${name})
  string(FIND "${text_${name}}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${${name}} holds the raw string delimiter )${delimiter}\"")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from service/review/static/ at build time; do not edit.\n"
  "#include \"review_assets.h\"\n\n"
  "namespace vantorix::service {\n\n"
  "std::string_view ReviewAssets::script() {\n"
  "  static constexpr char kText[] = R\"${delimiter}(${text_SCRIPT})${delimiter}\";\n"
  "  return {kText, sizeof(kText) - 1};\n"
  "}\n\n"
  "std::string_view ReviewAssets::styleSheet() {\n"
  "  static constexpr char kText[] = R\"${delimiter}(${text_STYLE})${delimiter}\";\n"
  "  return {kText, sizeof(kText) - 1};\n"
  "}\n\n"
  "}  // namespace vantorix::service\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
