// Process-wide settings made once at the very start of main, before anything else runs.
#pragma once

namespace zepa::os {

// Windows: per-monitor DPI awareness v2, a 1 ms timer period, the high priority class, and
// binary-mode standard streams; every failure is ignored. Natively: SIGPIPE is ignored so a
// closed pipe surfaces as a failed write.
void process_setup();

}  // namespace zepa::os
