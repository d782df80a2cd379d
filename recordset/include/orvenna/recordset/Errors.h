#pragma once

#include <stdexcept>
#include <string>

namespace orvenna::recordset {

// Table-level and field conversion errors. Table-level ones carry the table's name as a
// prefix ("CDMarks: Record not found"); conversion errors stand alone.
class ETableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Errors of the engine itself, with their numeric code ("Field value required.", 9732).
class ETableEngineError : public std::runtime_error {
 public:
  ETableEngineError(std::string message, int code)
      : std::runtime_error(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

inline constexpr int kErrFieldRequired = 9732;
inline constexpr int kErrFieldReadOnly = 10502;

}  // namespace orvenna::recordset
