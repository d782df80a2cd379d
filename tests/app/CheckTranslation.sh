#!/usr/bin/env bash
# Scans the editor's sources and the forms extracted from the core's afresh into a copy of a
# translation and fails, naming them, when texts have no translation there. Fill them in
# after `cmake --build --preset relwithdebinfo --target update_translations`.
#   CheckTranslation.sh SOURCE_DIR TS_FILE WORK_COPY LUPDATE CORE_FORMS_SOURCE
set -euo pipefail
source=$1 ts=$2 copy=$3 lupdate=$4 forms=$5
cp "$ts" "$copy"
"$lupdate" -silent -no-obsolete -locations none "$source/app/src" "$source/app/include" "$forms" \
  -ts "$copy"
missing=$(grep -B1 '<translation type="unfinished"' "$copy" | grep -o '<source>.*</source>' || true)
if [ -n "$missing" ]; then
  echo "Texts without their translation in $ts:" >&2
  sed 's/^/  /' <<<"$missing" >&2
  exit 1
fi
echo "every text of the editor has its translation in $(basename "$ts")"
