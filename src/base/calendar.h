// The calendar fields of a wall time, for names and texts that show a date or a clock time.
#pragma once

#include <ctime>

#include "base/clock.h"

namespace vrel {

// In the computer's time zone, to the whole second below `when`.
std::tm localCalendar(WallTime when);
// In UTC, to the whole second below `when`.
std::tm utcCalendar(WallTime when);

}  // namespace vrel
