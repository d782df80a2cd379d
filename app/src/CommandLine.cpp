/*
 * Declares the command line, which is help, version and any number of paths, and returns the paths
 * as they were typed.
 */
#include "orvenna/app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace orvenna::app {

QStringList ParseCommandLine(const QCoreApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QCoreApplication::translate("CommandLine", "Edits catalogues of map marks."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      "DIR",
      QCoreApplication::translate(
          "CommandLine",
          "Project folders to open, one window each; a table file opens its folder."),
      "[DIR...]");
  // Ends the program itself after help, version or an unknown option, so the return below is
  // reached with valid options.
  parser.process(app);
  return parser.positionalArguments();
}

}  // namespace orvenna::app
