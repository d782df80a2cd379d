#!/bin/sh
# Writes the forms of the core's messages (a .pot that xgettext extracted) as the C++ that
# lupdate reads, in the "Messages" context the editor translates them in.
#   FormsForLupdate.sh POT OUT
set -eu
{
  echo "// The forms of the core's messages, extracted from its sources; only lupdate reads this."
  echo 'const char* const kCoreForms[] = {'
  # A form of several lines is several literals, joined as C++ joins them.
  awk '
    /^msgid / { form = substr($0, 7); next }
    /^"/ && form != "" { form = form " " $0; next }
    /^msgstr / { if (form != "\"\"") print "    QT_TRANSLATE_NOOP(\"Messages\", " form "),"; form = "" }
  ' "$1"
  echo '};'
} >"$2.tmp"
mv "$2.tmp" "$2"
