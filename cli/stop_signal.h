// A stop asked for from outside (Ctrl-C, SIGTERM, Ctrl-Break): the handler
// only notes it; the run looks at the note between page repairs and between
// files, so a commit under way always completes and no journal is left.
#pragma once

namespace kpxcheck {

// From now on SIGINT and SIGTERM (on Windows Ctrl-C and Ctrl-Break) ask the
// run to stop instead of ending the process.
void CatchStopSignals();

bool StopRequested();

// The exit status of a run that was stopped: 128 plus the signal's number
// (130 SIGINT, 143 SIGTERM); 0 when no stop was asked for.
int StopStatus();

// What stopped the run, for messages: "SIGINT", "SIGTERM" (on Windows
// "Ctrl+C", "Ctrl+Break") or "".
const char* StopSignalName();

}  // namespace kpxcheck
