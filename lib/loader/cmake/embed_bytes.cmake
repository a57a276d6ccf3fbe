# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DNAMESPACE=<ns> -P embed_bytes.cmake
# Writes a C++ source holding the bytes of INPUT as `extern const std::span<const unsigned char> SYMBOL`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <span>\nnamespace ${NAMESPACE} {\nnamespace {\nconst unsigned char bytes[] = {\n${bytes}\n};\n}\nextern const std::span<const unsigned char> ${SYMBOL}(bytes, sizeof bytes);\n}\n")
