# cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DSYMBOL=<name> -P EmbedFile.cmake
# Writes the file's bytes and SHA-256 as a C++ source defining
#   extern const unsigned char <SYMBOL>[]; extern const unsigned long <SYMBOL>_size;
#   extern const char <SYMBOL>_sha256[];
file(READ ${INPUT} hex HEX)
file(SHA256 ${INPUT} digest)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}; do not edit.\n"
  "extern const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
  "extern const unsigned long ${SYMBOL}_size = ${size};\n"
  "extern const char ${SYMBOL}_sha256[] = \"${digest}\";\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
