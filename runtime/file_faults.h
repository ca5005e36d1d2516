#pragma once
// The seam of the file layer's fault tests: every operation that touches a file
// (open, read, write, seek, truncate, flush, close, move, replace, delete) first asks
// FaultBeforeOperation. A non-zero error number fails the operation with that number
// and the file is left untouched, but a close still closes the handle. The programs'
// own body (file_faults.cpp) always answers Ok; a test build links a body of its own
// ahead of the runtime library, which then leaves its body out.

namespace File {

int FaultBeforeOperation();

}  // namespace File
