#include "cli/processor_spread.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace kpxcheck {

#if defined(__linux__)

int CurrentProcessor() { return sched_getcpu(); }

void MoveOffProcessor(int beside) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (beside < 0 || beside >= CPU_SETSIZE) return;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (CPU_COUNT(&allowed) < 2 || !CPU_ISSET(beside, &allowed)) return;
  cpu_set_t others = allowed;
  CPU_CLR(beside, &others);
  // Leaving the processor out moves the thread at once; the whole set
  // again lets the system move it back when that is better.
  if (sched_setaffinity(0, sizeof others, &others) == 0) {
    sched_setaffinity(0, sizeof allowed, &allowed);
  }
}

#else

int CurrentProcessor() { return -1; }
void MoveOffProcessor(int) {}

#endif

}  // namespace kpxcheck
