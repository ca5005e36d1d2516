# Turns a text file into a C++ definition of a NUL-terminated char array whose lines
# end in CR LF. Called as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" "\\r\\n\"\n\"" text "${text}")
file(WRITE "${OUTPUT}" "// Made at build time; do not edit.\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] =\n\"${text}\";\n")
