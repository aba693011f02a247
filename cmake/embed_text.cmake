# cmake -DIN=<file> -DOUT=<file.cpp> -DFUNCTION=<name> -P embed_text.cmake
# Writes a source file whose function returns the input file's bytes.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include <string_view>\n\nnamespace {\nconst unsigned char bytes[] = {\n${bytes}0};\n}\n\nstd::string_view ${FUNCTION}() { return std::string_view(reinterpret_cast<const char*>(bytes), ${size}); }\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
