#!/bin/sh
# Writes the forms of the core's messages (a .pot that xgettext extracted) as the C++ that
# lupdate reads, in the "Messages" context the editor translates them in.
#   FormsForLupdate.sh POT OUT
set -eu
{
  echo "// The forms of the core's messages, extracted from its sources; only lupdate reads this."
  echo 'const char* const kCoreForms[] = {'
  sed -n 's/^msgid \(".\+"\)$/    QT_TRANSLATE_NOOP("Messages", \1),/p' "$1"
  echo '};'
} >"$2.tmp"
mv "$2.tmp" "$2"
