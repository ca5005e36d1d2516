#pragma once
// The test a destination text passes before the Main page tries to enter it.

#include <string>

// At least two characters, an upper-case letter A to Z, then a colon; the rest of the
// text is not looked at.
bool IsDestinationPattern(const std::string& text);
