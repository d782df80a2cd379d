// The float text of the writer: 16 significant digits, "." as the separator.
#pragma once

#include <cstdint>

namespace orvenna::datapacket::detail {

inline constexpr uint64_t kPow10[] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

// Writes the float text into buf (at least 32 bytes) and returns its end.
char* FormatFloatTo(char* buf, double v);

}  // namespace orvenna::datapacket::detail
