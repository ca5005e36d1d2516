#pragma once
// The Start-menu shortcut GroupName + ".LNK" to the installed main program.

void CreateProgramShortcut();
