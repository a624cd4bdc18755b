// The C++ library of Debian's emscripten 3.1.6 (libc++ 13) lacks
// std::bit_cast, which zarvik.hpp uses; the compiler has the builtin.
// Included before zarvik.hpp in the web build.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From &from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
