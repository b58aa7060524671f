// How much slower a sanitizer build runs our programs than a release build does.
#pragma once

namespace vrel {

// The sanitizers register every global and map their shadow before main: one of our programs
// takes about half a second to start under them on a quiet machine, against ten milliseconds
// without, and seconds when the machine is busy. A wait that bounds the start of one of our own
// processes is stretched by this factor there, and only there.
inline constexpr int kInstrumentedSlowdown =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    10;
#else
    1;
#endif

}  // namespace vrel
