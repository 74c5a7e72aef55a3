#!/usr/bin/env bash
# kt60-sim checked by a Modbus master written elsewhere: mbpoll reads both
# channels, writes an offset, reads it back and is refused an unmapped register.
# Usage: mbpoll_check.sh PATH-TO-kt60-sim
set -u

sim=$1
if ! command -v mbpoll >/dev/null; then
    echo "mbpoll is not installed" >&2
    exit 77
fi

work=$(mktemp -d)
link=$work/kt60
pid=
stop() {
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    exec 3<&- 2>/dev/null
    if [[ -e $link || -L $link ]]; then
        echo "FAIL: the link outlived the simulator" >&2
        rm -rf "$work"
        exit 1
    fi
    rm -rf "$work"
}
trap stop EXIT

mkfifo "$work/out"
"$sim" --link "$link" --address 7 --ch1 21.5 --ch2 -3.2 -v >"$work/out" 2>"$work/log" &
pid=$!
exec 3<"$work/out"
# As long as the C++ tests give it: a loaded machine starts programs slowly.
if ! read -r -t 30 -u 3 ready || [[ $ready != "ready $link -> /dev/pts/"* ]]; then
    echo "FAIL: no ready line from kt60-sim (got '${ready:-}')" >&2
    cat "$work/log" >&2
    exit 1
fi
echo "$ready"

failures=0
# Register numbers are 0-based (-0); the line is 9600 8N1. A pseudo-terminal
# carries no parity, so any -P works; none states what the module expects.
# Every request here gets an answer, so a long time-out (-o 5) costs nothing
# and keeps a loaded machine from turning a late one into a failure.
poll() { # reference [count]
    mbpoll -m rtu -a 7 -b 9600 -P none -t 4 -0 -1 -o 5 -r "$1" -c "${2:-1}" "$link" 2>&1
}
put() { # reference value...
    local ref=$1
    shift
    mbpoll -m rtu -a 7 -b 9600 -P none -t 4 -0 -1 -o 5 -r "$ref" "$link" -- "$@" 2>&1
}
expect() { # name, pattern, output
    if grep -qE -- "$2" <<<"$3"; then
        echo "ok: $1"
    else
        echo "FAIL: $1: no '$2' in:" >&2
        echo "$3" >&2
        failures=$((failures + 1))
    fi
}

out=$(poll 40 2)
expect "channel 1 reads 21.5" '^\[40\]:[[:space:]]+215[[:space:]]*$' "$out"
expect "channel 2 reads -3.2" '^\[41\]:[[:space:]]+65504 \(-32\)[[:space:]]*$' "$out"

# Offset 1 = 1.5 (single write), then both offsets at once (multiple write).
out=$(put 500 15)
expect "offset 1 written" "Written 1 references" "$out"
out=$(poll 500 2)
expect "offset 1 reads back 1.5" '^\[500\]:[[:space:]]+15[[:space:]]*$' "$out"
out=$(poll 40)
expect "channel 1 shows the offset" '^\[40\]:[[:space:]]+230[[:space:]]*$' "$out"
out=$(put 500 0 65531)
expect "both offsets written" "Written 2 references" "$out"
out=$(poll 500 2)
expect "offset 2 reads back -0.5" '^\[501\]:[[:space:]]+65531 \(-5\)[[:space:]]*$' "$out"

out=$(poll 48)
expect "unmapped 0030 is refused" "Illegal data address" "$out"
out=$(put 5 1)
expect "read-only 0005 is refused" "Illegal data address" "$out"
out=$(put 600 7)
expect "sensor type 7 is refused" "Illegal data value" "$out"

if ((failures)); then
    echo "--- kt60-sim log" >&2
    cat "$work/log" >&2
    exit 1
fi
