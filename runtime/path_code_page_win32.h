#pragma once
// The code page in which the Win32 file layer reads the bytes of a path. The runtime
// library defines it as the ANSI code page (CP_ACP), for the setup program and the
// uninstaller, whose names are the product's ANSI text. A program that links the
// object library qk_utf8_paths reads paths as UTF-8 (CP_UTF8) instead: that
// definition comes ahead of the library's, which the linker then leaves out (the
// tools, which hold every path in UTF-8).

namespace File {

extern const unsigned PathCodePage;

}  // namespace File
