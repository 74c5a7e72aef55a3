#!/usr/bin/env bash
# The service unit as systemd reads it: systemd-analyze verify on an
# instance, in a root of its own that holds the unit, the kt60ctl of this
# build where ExecStart names it, and the system's own units it needs
# (targets). Any line verify prints fails the test: it warns of an unknown
# key or a value it cannot parse and still ends with 0.
# Usage: check_unit.sh UNIT-FILE KT60CTL
set -u

unit=$1
program=$2

analyze=$(command -v systemd-analyze) || {
    echo "FAIL: systemd-analyze not found; it comes with the package systemd (scripts/install-deps)" >&2
    exit 1
}
system_units=
for dir in /lib/systemd/system /usr/lib/systemd/system; do
    [ -e "$dir/sysinit.target" ] && system_units=$dir && break
done
if [ -z "$system_units" ]; then
    echo "FAIL: no systemd units (sysinit.target) in /lib/systemd/system" >&2
    exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/bin" "$root/lib/systemd/system"
cp -a "$system_units/." "$root/lib/systemd/system/"
cp "$unit" "$root/lib/systemd/system/"
# Where ExecStart names it (the package's path).
exec_path=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
if [ -z "$exec_path" ]; then
    echo "FAIL: $(basename "$unit") has no ExecStart" >&2
    exit 1
fi
mkdir -p "$root$(dirname "$exec_path")"
cp "$program" "$root$exec_path"

instance=$(basename "$unit" | sed 's/@\.service$/@test.service/')
# The man page named in Documentation is installed by the package, not here.
if ! out=$("$analyze" verify --man=no --root="$root" "$instance" 2>&1) || [ -n "$out" ]; then
    echo "FAIL: systemd-analyze verify $instance:" >&2
    echo "$out" >&2
    exit 1
fi
echo "$instance: systemd-analyze verify found nothing to say"
