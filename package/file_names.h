#pragma once
// Rules for the names of volumes and members, shared by the setup program and the tools.

#include <string>

// The extension: everything from the last "." that stands after the last "\" or ":"
// (the dot included); empty when there is no such dot.
std::string ExtensionOf(const std::string& name);

// The change-extension rule: the extension is replaced by newExtension, or
// newExtension is appended to a name that has none.
std::string ChangeExtension(const std::string& name, const std::string& newExtension);

// Upper-cases the ASCII letters only.
std::string UpperAscii(std::string text);

// The name of volume k (1 to 4): the first volume's name with the extension ".00k".
std::string VolumeName(const std::string& firstVolume, int k);

// The member-name rule. A member's name is a plain file name that Windows creates as
// written: 1 to 19 characters; no control character (0x00 to 0x1F) and none of \ / : * ? " < > |;
// not ending in a dot or a space (Windows strips them, so "README.LIB." would land on
// "README.LIB"); not a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 with the digits
// and superscript digits, CONIN$, CONOUT$), in any letter case, with or without an
// extension, and with spaces before the extension. Gives the rule the name breaks, as
// the end of a sentence that begins with the name ("is empty", ...), or "" for a good
// name. Such a name never leaves its target folder.
std::string MemberNameProblem(const std::string& name);

// The name as Windows compares file names: letters of the ANSI code page (Windows-1252)
// in upper case, so that "readme.txt", "README.TXT" and "r\xe9sum\xe9" / "R\xc9SUM\xc9"
// fold alike.
std::string FoldCase(std::string name);

// Whether a Windows-1252 name matches a pattern where "*" stands for any run of
// characters and "?" for any one, letter case folded as FoldCase folds it.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// The Windows-1252 name with every control character written as \xNN: C0, DEL, and
// the five bytes Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D), which
// Windows turns into C1 controls; for messages and listings that must not carry a
// member's bytes to a terminal unchanged. QuotedName puts it in double quotes.
std::string PrintableName(const std::string& name);
std::string QuotedName(const std::string& name);

// The same for UTF-8 text (a name as given, a path): C0 and DEL as \xNN, C1 controls
// (U+0080 to U+009F, which terminals take as escape introducers) as \u0080 to \u009F,
// and every byte that is not part of UTF-8 text as \xNN.
std::string PrintableText(const std::string& utf8);
std::string QuotedText(const std::string& utf8);
