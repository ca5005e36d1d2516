#include "lzhuf.h"
const char* const CannotGetMemoryText = "LZH : Cannot get memory for dictionary tables";
const char* const ErrorFreeingMemoryText = "LZH : Error freeing memory for dictionary tables";
void LzhExpand(std::int32_t, ReadBytesProc, WriteBytesProc) {}
