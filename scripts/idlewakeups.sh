#!/usr/bin/env bash
# How often one idle local cloud service wakes up, against the announcements it has to send.
# Starts one service on loopback with discovery on (its own data folder and multicast port),
# lets it settle, then counts its context switches over a fixed interval: the voluntary and
# involuntary switches of all its threads (/proc/<pid>/task/*/status), and with perf, when it is
# allowed here, its context-switches event. A listener on the multicast group counts the
# announcements it really sent meanwhile (one per 2 s while idle). Prints the wake-ups per second
# and their ratio to the announcements per second, fair figure first.
#
#   bash scripts/idlewakeups.sh [--seconds 20] [--settle 5] [--build build/default]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
settle=5
build=build/default
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=${2:?--seconds needs a value}; shift ;;
        --settle) settle=${2:?--settle needs a value}; shift ;;
        --build) build=${2:?--build needs a value}; shift ;;
        *) echo "usage: $0 [--seconds N] [--settle N] [--build DIR]" >&2; exit 2 ;;
    esac
    shift
done
service="$build/bin/crossaccounttransfer-service"
[ -x "$service" ] || { echo "no $service: build first" >&2; exit 1; }

dir=$(mktemp -d /tmp/idlewakeups-XXXXXX)
pid=""
listener=""
cleanup() {
    [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("", 0)); print(s.getsockname()[1])')
"$service" --socket "$dir/cloud.sock" --data-dir "$dir/data" --discovery on \
    --user-id idle --user-name Idle --device-name Idle --multicast-port "$port" \
    --interface lo --peer-address 127.0.0.1 --allow-unvouched \
    >"$dir/stdout" 2>"$dir/stderr" &
pid=$!
for _ in $(seq 300); do
    grep -q '^ready ' "$dir/stdout" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$dir/stderr" >&2; exit 1; }
    sleep 0.1
done
grep -q '^ready ' "$dir/stdout" || { echo "the service did not start" >&2; exit 1; }
device=$(sed -n 's/^ready .* device=\([0-9a-f]*\) .*/\1/p' "$dir/stdout")

# Counts the service's own announcements on the group for the interval (and a little more, so
# that it is listening before the interval starts).
python3 - "$port" "$device" "$((settle + seconds))" "$settle" >"$dir/announcements" <<'PY' &
import json, socket, struct, sys, time
port, device, total, settle = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", port))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton("239.255.77.77"), socket.inet_aton("127.0.0.1")))
start = time.monotonic()
count = 0
while True:
    left = start + total - time.monotonic()
    if left <= 0:
        break
    s.settimeout(left)
    try:
        data = s.recv(2048)
    except socket.timeout:
        break
    try:
        message = json.loads(data)
    except ValueError:
        continue
    if time.monotonic() - start >= settle and message.get("id") == device \
            and message.get("t") == "announce":
        count += 1
print(count)
PY
listener=$!

switches() {
    local total=0 line
    for status in /proc/"$pid"/task/*/status; do
        while read -r line; do
            case "$line" in
                voluntary_ctxt_switches:*|nonvoluntary_ctxt_switches:*)
                    total=$((total + ${line##*:})) ;;
            esac
        done <"$status" 2>/dev/null || true
    done
    echo "$total"
}

sleep "$settle"
threads=$(ls /proc/"$pid"/task | wc -l)
before=$(switches)
perfout=""
if command -v perf >/dev/null 2>&1 \
    && perf stat -x, -e context-switches -p "$pid" -o "$dir/perf" -- sleep "$seconds" 2>/dev/null; then
    perfout=$(awk -F, '/context-switches/ { print $1 }' "$dir/perf")
else
    sleep "$seconds"
fi
after=$(switches)
wait "$listener" || true
listener=""
announcements=$(cat "$dir/announcements")

python3 - "$before" "$after" "$seconds" "$announcements" "$threads" "${perfout:-}" <<'PY'
import sys
before, after, seconds, announcements, threads = (float(x) for x in sys.argv[1:6])
perf = sys.argv[6]
wakeups = (after - before) / seconds
rate = announcements / seconds
floor = rate if rate > 0 else 0.5
print("ratio wake-ups per second / announcements per second: %.1f (%.2f wake-ups/s over %d s, "
      "%d threads; %d announcements seen, %.2f/s; the floor is one wake-up per announcement)"
      % (wakeups / floor, wakeups, seconds, threads, announcements, rate))
if perf and perf.replace(".", "").isdigit():
    print("perf context-switches: %.2f per second" % (float(perf) / seconds))
PY
