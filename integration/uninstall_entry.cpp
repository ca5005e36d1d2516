#include "uninstall_entry.h"
void WriteUninstallEntry() {}
void OfferLaunch() {}
void LaunchMainProgram() {}
