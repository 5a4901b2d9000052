#!/usr/bin/env bash
# Bad input to platformctl and to the show programs: a clear error on stderr,
# a nonzero exit, and nothing changed in the platform.
. "$(dirname "$0")/lib.sh"
start_platformd
ctl intf create Gi0/0/0/0 >/dev/null
ctl intf addr add Gi0/0/0/0 192.0.2.1/24 >/dev/null
ctl rib add 0x21000000 2001:db8:1::/64 connected >/dev/null
before="$(ctl intf show; ctl rib summary; ctl config)"

# refused CMD...: exits nonzero and says why on stderr, prints nothing on stdout.
refused() {
  local out err
  out=$("$@" 2>"$SR_RUNDIR/err")
  local status=$?
  err=$(cat "$SR_RUNDIR/err")
  [ $status -ne 0 ] && [ -z "$out" ] && [ -n "$err" ]
}

while IFS='|' read -r name args; do
  # shellcheck disable=SC2086
  check "platformctl refuses $name" refused "$BIN/platformctl" $args
done <<'CASES'
an unknown verb|bogus
an interface without a name|intf create
an address on a missing interface|intf addr add nosuch 192.0.2.9/24
an address with a bad octet|intf addr add Gi0/0/0/0 192.0.2.400/24
an address with a bad length|intf addr add Gi0/0/0/0 192.0.2.9/33
a state that is not up or down|intf state Gi0/0/0/0 sideways
a table id that is not a number|rib xyz
an IPv6 prefix too long|rib 0x21000000 2001:db8::/129
a route with a bad prefix|rib add 0x21000000 300.1.1.0/24 connected
a commit file that cannot be read|commit /nonexistent/batch
a role that is not a role|role sr_conn6 7
CASES

printf 'this is not a batch\n' >"$SR_RUNDIR/bad.batch"
check "platformctl refuses a malformed commit file" refused "$BIN/platformctl" commit "$SR_RUNDIR/bad.batch"

check "nothing changed" test "$before" = "$(ctl intf show; ctl rib summary; ctl config)"

check "srshow6 refuses an unknown option" refused "$BIN/srshow6" --no-such-option
check "srshow4 refuses an option without its argument" refused "$BIN/srshow4" -V -P
finish
