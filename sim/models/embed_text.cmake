# cmake -DIN=file -DOUT=file.cpp -P embed_text.cmake: the bytes of IN as the
# text behind sim::default_platform_text().
file(READ ${IN} bytes HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${bytes}")
file(WRITE ${OUT}.tmp
  "// Generated from ${IN}; do not edit.\n"
  "#include \"sim/models/default_platform.h\"\n"
  "namespace sim {\n"
  "namespace {\n"
  "constexpr char kText[] = {${bytes} 0};\n"
  "}  // namespace\n"
  "std::string_view default_platform_text() { return {kText, sizeof kText - 1}; }\n"
  "}  // namespace sim\n")
file(RENAME ${OUT}.tmp ${OUT})
