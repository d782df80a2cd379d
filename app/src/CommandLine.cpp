// The editor's command line.
#include "orvenna/app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <string_view>

namespace orvenna::app {

// Reads the command line in two ways. ParseCommandLine needs the application object and returns
// the folders; for help, version or an unknown option, process ends the program itself.
// AsksOnlyForInformation looks at the bare arguments, so it can be called before any application
// object exists.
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
  parser.process(app);
  return parser.positionalArguments();
}

bool AsksOnlyForInformation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // What follows a double dash is a folder, even if it looks like an option.
    if (argument == "--") return false;
    for (std::string_view option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
      if (argument == option) return true;
    }
  }
  return false;
}

}  // namespace orvenna::app
