/*
 * Accepts "C:" and "C:QKREL" but rejects "c:\\QKREL" and "C".
 */
#include "destination_pattern.h"

bool IsDestinationPattern(const std::string& text)
{
    return text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] == ':';
}
