# Helpers for end-to-end tests: a private run directory, platformd, checks.
set -u
BIN=${SR_BIN:?SR_BIN names the folder of the built programs}
export SR_RUNDIR=$(mktemp -d /tmp/sr-e2e-XXXXXX)
PASSED=0
FAILED=0
PIDS=()

cleanup_e2e() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$SR_RUNDIR"
}
trap cleanup_e2e EXIT

start_platformd() {
  "$BIN/platformd" >"$SR_RUNDIR/platformd.out" 2>&1 &
  PIDS+=($!)
  wait_for "platformd socket" test -S "$SR_RUNDIR/platform.sock"
}

# wait_for WHAT CMD...: retries CMD for up to 10 s.
wait_for() {
  local what=$1; shift
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "timed out waiting for $what" >&2
  return 1
}

ctl() { "$BIN/platformctl" "$@"; }

# check NAME CMD...: one named check.
check() {
  local name=$1; shift
  if "$@"; then
    PASSED=$((PASSED + 1)); echo "ok   $name"
  else
    FAILED=$((FAILED + 1)); echo "FAIL $name"
  fi
}

finish() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}
