// The editor's own command line: --help, --version and the folders to open.
#pragma once

#include <QStringList>

class QCoreApplication;

namespace orvenna::app {

// The editor's command line, orvenna-marks-editor [DIR...]: --help and --version print and
// end the program; otherwise the folders (or table files) to open.
QStringList ParseCommandLine(const QCoreApplication& app);
// Whether the arguments ask only for --help or --version, which need no display.
bool AsksOnlyForInformation(int argc, char** argv);

}  // namespace orvenna::app
