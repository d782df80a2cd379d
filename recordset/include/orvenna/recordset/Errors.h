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

inline constexpr text::Form kMissingData = text::Form("Missing data provider or data packet");

// "Field '<name>' not found"
inline text::Message NotFound(std::string name) {
  return text::Message(text::Form("Field '%1' not found"), {std::move(name)});
}

// "Type mismatch for field '<name>', expecting: <kind> actual: <kind>"
inline text::Message TypeMismatch(std::string name, std::string expected, std::string actual) {
  return text::Message(text::Form("Type mismatch for field '%1', expecting: %2 actual: %3"),
                       {std::move(name), std::move(expected), std::move(actual)});
}

// Errors of the engine itself, with their numeric code ("Field value required.", 9732).
class ETableEngineError : public text::Error {
 public:
  ETableEngineError(text::Message message, int code) : Error(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

inline constexpr int kErrFieldRequired = 9732;
inline constexpr int kErrFieldReadOnly = 10502;

}  // namespace orvenna::recordset
