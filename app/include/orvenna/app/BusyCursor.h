// The wait cursor while a command runs.
#pragma once

#include <QApplication>
#include <QCursor>

namespace orvenna::app {

// The wait cursor while a command runs; a question to the user shows the ordinary pointer
// (NormalCursor) while it waits for the answer.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

class NormalCursor {
 public:
  NormalCursor() { QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
  ~NormalCursor() { QApplication::restoreOverrideCursor(); }
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;
};

}  // namespace orvenna::app
