# Turns the string table into a C++ source: cmake -DIN=table.txt -DOUT=file.cpp -P this.
file(READ "${IN}" text)
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\nnamespace kivo {\nextern const char* const kStringTableText;\nconst char* const kStringTableText = R\"KIVO_STRINGS(${text})KIVO_STRINGS\";\n}  // namespace kivo\n")
