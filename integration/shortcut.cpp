#include "shortcut.h"
void CreateProgramShortcut() {}
