// The table engine's failures.
#pragma once

#include <string>

#include "orvenna/text/Error.h"

namespace orvenna::recordset {

// Table-level and field conversion errors. Table-level ones carry the table's name as a
// prefix ("CDMarks: Record not found"); conversion errors stand alone.
class ETableError : public text::Error {
 public:
  using Error::Error;
};

// Errors of the engine itself, with their numeric code ("Field value required.", 9732).
class ETableEngineError : public text::Error {
 public:
  ETableEngineError(std::string message, int code) : Error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

inline constexpr int kErrFieldRequired = 9732;
inline constexpr int kErrFieldReadOnly = 10502;

}  // namespace orvenna::recordset
