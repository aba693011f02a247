# cmake -DIN=<file> -DOUT=<file.cpp> -DFUNCTION=<name> [-DCRLF=1] -P embed_text.cmake
# Writes a source file whose function returns the input file's bytes; with CRLF
# every line ends in CR LF whatever the checkout gave.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
if(CRLF)
  string(REPLACE "0x0d,0x0a," "0x0a," bytes "${bytes}")
  string(REPLACE "0x0a," "0x0d,0x0a," bytes "${bytes}")
endif()
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 5")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include <string_view>\n\nnamespace {\nconst unsigned char bytes[] = {\n${bytes}0};\n}\n\nstd::string_view ${FUNCTION}() { return std::string_view(reinterpret_cast<const char*>(bytes), ${size}); }\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
