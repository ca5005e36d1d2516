/*
 * Sets the code page of the file layer's paths to UTF-8.
 */
#include "path_code_page_win32.h"

#include <windows.h>

namespace File {

// The header's extern declaration gives this constant external linkage; without it, the constant
// would be local here.
const unsigned PathCodePage = CP_UTF8;

}  // namespace File
