#pragma once
// A file layer that fails on purpose, for the fault tests. Linked ahead of the
// runtime library, its FaultBeforeOperation (runtime/file_faults.h) takes the place of
// the programs' own: it counts every operation that touches a file and, at the one it
// is armed for, fails it or stops there.
//
// A program built with it (SetupFaults.exe) arms itself from the environment variable
// QK_FILE_FAULT: "fail:N" or "kill:N", counted from the start of the process; or
// "count:PATH", which writes the number of operations to PATH when the process exits.

#include "runtime/file_layer.h"

namespace FileFaults {

enum class Mode {
    None,     // nothing fails
    FailOne,  // operation N fails with the error number given, the others go on
    Halt,     // operation N and every later one fails untouched, as if the process had
              // died there (the disk stays as it was at N; handles still close)
    Kill,     // the process ends at operation N, with exit code 3
};

// Starts counting from zero; the operation numbered at (from 1) is the armed one.
void Arm(Mode mode, long at, int error = File::AccessDenied);
void Disarm();
// Operations counted since the last Arm, and whether the armed one was reached.
long Counted();
bool Reached();

}  // namespace FileFaults
