// The process's file log (the one QEL_LOG_INFO writes to), opened once per test program in a
// folder of its own under the temporary folder, and read back by the tests.
#pragma once

#include <string>

namespace ravlo::test {

// Opens the log (once; later calls do nothing). Call it before the writes a test reads back.
void OpenProcessLog();

// The text written to the log so far (today's file, and yesterday's too when the run crossed
// midnight).
std::string ProcessLogText();

}  // namespace ravlo::test
