// How the programs report a failure: "error: " and the message of the exception being handled on one
// line of standard error. An OrvikException and the native library's MsgException give their full text,
// TetGen's int "TetGen failed with error code <n>.", the textile run's OutOfMemory "out of memory while
// <stage>", any other std::bad_alloc "out of memory", any other std::exception its what(), anything else
// "unknown failure.".
#pragma once

namespace OrvikMesh {

// Reports the exception being handled. Call it only inside a catch block.
void report_current_exception();

} // namespace OrvikMesh
