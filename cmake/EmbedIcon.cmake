# Turns the application icon into a C++ byte array (run as a script at build time).
file(READ ${ICON_FILE} icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," icon_bytes "${icon_hex}")
file(WRITE ${OUTPUT_FILE}.tmp
  "// Generated from icons/verbastra.svg: the application icon (PNG, 16 x 16 RGBA).\n"
  "#include \"shell/app_icon.h\"\n\nnamespace verbastra {\nnamespace {\n"
  "const unsigned char kIconPng[] = {${icon_bytes}};\n}\n\n"
  "std::string_view appIconPng() {\n"
  "    return {reinterpret_cast<const char*>(kIconPng), sizeof(kIconPng)};\n}\n\n}  // namespace verbastra\n")
file(COPY_FILE ${OUTPUT_FILE}.tmp ${OUTPUT_FILE} ONLY_IF_DIFFERENT)
