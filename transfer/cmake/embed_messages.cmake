# Turns resources/transfer/messages.tsv into a C++ source holding its text.
#   cmake -DINPUT=... -DOUTPUT=... -P embed_messages.cmake
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from resources/transfer/messages.tsv by transfer/cmake/embed_messages.cmake.
#include <cstddef>
namespace zul_ud {
extern const unsigned char kMessageTable[];
extern const std::size_t kMessageTableSize;
const unsigned char kMessageTable[] = {
${bytes}0x00};
const std::size_t kMessageTableSize = sizeof(kMessageTable) - 1;
}  // namespace zul_ud
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
