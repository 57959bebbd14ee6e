// Moves a fresh worker thread off the processor of the thread that made it.
#pragma once

namespace kpxcheck {

// A new thread starts on the processor of the thread that made it, and the
// system may leave it there for tens of milliseconds while others idle: a
// folder of small files is done before the two threads stop taking turns.
// Moves the calling thread once to any processor it may run on but
// `beside` (the maker's, as CurrentProcessor gave it), then lets the system
// move it as it likes. Does nothing where that cannot be asked for.
void MoveOffProcessor(int beside);

// The processor the calling thread runs on, or -1.
int CurrentProcessor();

}  // namespace kpxcheck
