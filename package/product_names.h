#pragma once
// The names of the product's files, as every program of the product knows them: the
// setup program, the packer, the unpacker and the uninstaller.

constexpr char ProductName[] = "Quillmark";             // the product, and its uninstall subkey
constexpr char MainProgramName[] = "Quillmark.Exe";     // the main program file in the destination
constexpr char FirstVolumeName[] = "Quillmar.001";      // volume 1; VolumeName gives the others
constexpr char StagingFileName[] = "Quillmar._QK";      // the joined volumes in the destination
constexpr char JournalFileName[] = "Quillmar._JN";      // an installation's journal (placement_journal.h)
constexpr char JournalDraftName[] = "Quillmar._JT";     // the journal while it is written
constexpr char UninstallerFileName[] = "UnInstal.Exe";  // the uninstaller among the members
// The key below HKEY_LOCAL_MACHINE whose ProductName subkey is the uninstall entry.
constexpr char UninstallKey[] = "Software\\microsoft\\windows\\currentversion\\uninstall";
