// The command line of orvenna-marks, as its tests run it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvenna::cli {

// Runs one orvenna-marks command line (without the program name). programDir is the folder
// of the program file, ending in '/'. Returns the exit status: 0 success, 1 failure,
// 2 usage error.
int Run(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out,
        std::ostream& err);

// The command line's own messages in the user's language, from the translations in
// localeDir (LANG/LC_MESSAGES/orvenna-marks.mo).
void UseTranslations(const std::string& localeDir);

// A table value for printing: UTF-8, with backslash, tab, line feed and carriage return
// written as \\, \t, \n and \r, and any other control character as \xNN.
std::string PrintableValue(const std::string& codePageText);

// A UTF-8 value for printing, escaped as PrintableValue escapes.
std::string PrintableText(std::string_view utf8);

// A message for printing: its control characters written as in values, every other byte
// as it is.
std::string PrintableMessage(std::string_view message);

// The line that reports output that could not be written: "orvenna-marks: write error: "
// and the system's reason for err (none when err is 0).
std::string WriteErrorMessage(int err);

}  // namespace orvenna::cli
