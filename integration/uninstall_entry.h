#pragma once
// The uninstall entry under HKEY_LOCAL_MACHINE, the success prompt and the launch.

void WriteUninstallEntry();
void OfferLaunch();
void LaunchMainProgram();
