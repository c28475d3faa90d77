// Whether the decoder builds its vector routines.
//
// Every routine written with SSE2 intrinsics or the compiler's vector types has a plain C++
// path computing the same values in the same order. The plain path is built where SSE2 is
// missing, and everywhere when ORVANE_PLAIN_CPP is defined (CMake option ORVANE_PLAIN_CPP), so
// that it is tested on any machine.
#pragma once

#if defined(__SSE2__) && !defined(ORVANE_PLAIN_CPP)
#define MPA_VECTOR 1
#else
#define MPA_VECTOR 0
#endif
