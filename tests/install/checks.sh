# The install test's checks, sourced by it and by the shells it starts under xvfb-run (Debian's
# xvfb-run is a sh script, which drops exported bash functions).

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; once SECONDS have passed,
# fails with WHAT, then what `describe` (when defined) says of the state it was waiting on.
# The limits are generous: a loaded machine starts programs slowly.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    if [ "$SECONDS" -ge "$end" ]; then
      declare -F describe >/dev/null && what="$what: $(describe)"
      fail "$what (waited $limit s)"
    fi
    sleep 0.2
  done
}

# settled_screenshot FILE: the X screen as a PNG once the windows on it are drawn: two captures in
# a row that are the same and not one plain colour (which compresses to almost nothing).
settled_screenshot() {
  local file=$1 last=$1.last
  rm -f "$last"
  settled() {
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$file"
    if [ "$(stat -c %s "$file")" -gt 10000 ] && cmp -s "$file" "$last"; then
      rm -f "$last"
      return 0
    fi
    cp "$file" "$last"
    return 1
  }
  describe() { echo "the screen kept changing or stayed blank"; }
  wait_until 120 "no settled screenshot for $file" settled
}
