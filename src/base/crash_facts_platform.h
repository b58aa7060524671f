// The two facts of a crash report that the system gives in its own way. Private to base.
#pragma once

#include <ctime>

namespace vrel::detail {

std::tm localCalendar(std::time_t seconds);

}  // namespace vrel::detail
