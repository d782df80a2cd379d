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
