// The file layer of the programs: no operation is failed on purpose. Alone in its
// file, so that a test build's own FaultBeforeOperation takes its place.
#include "file_faults.h"

#include "file_layer.h"

namespace File {

int FaultBeforeOperation()
{
    return Ok;
}

}  // namespace File
