// How a read stops at a fault, the faults' messages, and the byte classes of the grammar.
#pragma once

#include "orvenna/text/Message.h"

namespace orvenna::datapacket::detail {

inline constexpr const char* kMismatch = text::Form("Mismatch in datapacket.");
inline constexpr const char* kNoMetaData = text::Form("Datapacket contains no meta data.");
inline constexpr const char* kInvalidFieldType = text::Form("Invalid field type.");
inline constexpr const char* kInvalidParameter = text::Form("Invalid parameter.");

// Elements open at once, at most.
inline constexpr int kMaxOpenElements = 63;

// A read that stops at a fault; the caller turns it into a DatapacketError that tells where
// in the file the byte `at` lies.
struct Stop {
  const char* message;
  const char* at;
};

[[noreturn]] inline void FailAt(const char* message, const char* at) { throw Stop{message, at}; }

inline bool Blank(unsigned char c) { return c >= 1 && c <= 32; }
inline bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool Letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace orvenna::datapacket::detail
