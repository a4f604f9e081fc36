#pragma once

// What only a compiler can tell, behind one name for all of them.

// The address the current function returns to (for crash records); null
// where the compiler cannot tell it.
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define PP_RETURN_ADDRESS() _ReturnAddress()
#elif defined(__GNUC__) || defined(__clang__)
#define PP_RETURN_ADDRESS() __builtin_return_address(0)
#else
#define PP_RETURN_ADDRESS() nullptr
#endif
