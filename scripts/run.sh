#!/usr/bin/env bash
# Two computers on this one machine hand a document over: the cloud server (https, with a CA made
# for the run) with two accounts and sample documents, and for each computer a local cloud
# service (its own identity, discovery on loopback) and a demo host signed in to its account,
# both trusting only the run's CA for the cloud. With a display both windows open on it; with
# none, or with --headless, each computer gets a virtual screen of its own (Xvfb) and a whole
# transfer runs by itself, printing each step and leaving screenshots of both computers.
#
#   bash scripts/run.sh [--headless] [--language zh_CN] [--out <folder>]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

headless=0
language=en_US
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --headless) headless=1 ;;
        --language) language=${2:?--language needs a value}; shift ;;
        --out) out=${2:?--out needs a folder}; shift ;;
        -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
if [ -z "${DISPLAY:-}" ]; then
    headless=1
fi

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target crossaccounttransfer cat_pages \
    crossaccounttransfer-service crossaccounttransfer-cloud crossaccounttransfer-demo \
    compactlauncher crossaccounttransfer-walkthrough
bin="$root/build/default/bin"
# The module's texts are built with the module; a language it has no file for would show its
# English source texts.
if [ "$language" != en_US ] && [ ! -f "$bin/mui/$language/vandrelxfer.qm" ]; then
    echo "run: no translation of the module for $language ($bin/mui/$language/vandrelxfer.qm)" >&2
    exit 2
fi

run=${out:-"$root/build/demo/$(date +%Y%m%d-%H%M%S)"}
mkdir -p "$run"
run=$(cd "$run" && pwd)
# Passwords and keys below are the user's alone.
umask 077

pids=()
host_pids=()
# Stops the given processes: SIGTERM, up to 10 s, then SIGKILL.
stop() {
    local pid i
    for pid in "$@"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for ((i = 0; i < 100; i++)); do
        local alive=0
        for pid in "$@"; do
            if kill -0 "$pid" 2>/dev/null; then
                alive=1
            fi
        done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
    for pid in "$@"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# The hosts first, while their screens and services are still there, then everything else in
# the reverse order it started.
cleanup() {
    if [ ${#host_pids[@]} -gt 0 ]; then
        stop "${host_pids[@]}"
    fi
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop "${pids[i]}"
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# waits until file holds a line matching pattern, then prints the first such line
wait_for_line() {
    local file=$1 pattern=$2 seconds=$3 what=$4
    local i
    for ((i = 0; i < seconds * 10; i++)); do
        if [ -f "$file" ] && grep -m1 -E "$pattern" "$file"; then
            return 0
        fi
        sleep 0.1
    done
    echo "run: $what did not start within $seconds s; its output ($file):" >&2
    tail -n 20 "$file" >&2 || true
    exit 1
}

password() {
    head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20
}

# The two accounts, with passwords made for this run.
alice_password=$(password)
bob_password=$(password)
printf '%s\n' "$alice_password" >"$run/alice.password"
printf '%s\n' "$bob_password" >"$run/bob.password"
printf '[{"id":"alice","name":"Alice","password":"%s"},{"id":"bob","name":"Bob","password":"%s"}]\n' \
    "$alice_password" "$bob_password" >"$run/accounts.json"

# A CA of this run alone and the cloud's certificate from it (EC P-256, 30 days, for 127.0.0.1
# and localhost): every client of the cloud trusts that CA and no other for it.
make_certificates() {
    local dir="$run/tls"
    mkdir -p "$dir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 30 \
        -subj "/CN=crossaccounttransfer run CA" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>"$dir/openssl.log" || return 1
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$dir/cloud.key" -out "$dir/cloud.csr" \
        -subj "/CN=crossaccounttransfer cloud" 2>>"$dir/openssl.log" || return 1
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=serverAuth" "subjectKeyIdentifier=hash" \
        "authorityKeyIdentifier=keyid" "subjectAltName=IP:127.0.0.1,DNS:localhost" \
        >"$dir/cloud.ext" || return 1
    openssl x509 -req -in "$dir/cloud.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -set_serial "0x$(openssl rand -hex 16)" -days 30 -extfile "$dir/cloud.ext" \
        -out "$dir/cloud.pem" 2>>"$dir/openssl.log" || return 1
    rm -f "$dir/cloud.csr" "$dir/cloud.ext"
    chmod 600 "$dir/ca.key" "$dir/cloud.key" || return 1
}

echo "== data and logs in $run"
if ! make_certificates; then
    echo "run: the run's certificates could not be made ($run/tls/openssl.log):" >&2
    tail -n 20 "$run/tls/openssl.log" >&2 || true
    exit 1
fi
ca="$run/tls/ca.pem"
mkdir -p "$run/cloud"
"$bin/crossaccounttransfer-cloud" --listen 127.0.0.1 --port 0 --data-dir "$run/cloud/data" \
    --tls-cert "$run/tls/cloud.pem" --tls-key "$run/tls/cloud.key" \
    --max-connections-per-address 32 \
    --accounts-file "$run/accounts.json" \
    --sample "alice:$root/samples/Quarterly report.docx" \
    --sample "alice:$root/samples/Meeting notes.txt" \
    --log "$run/cloud/cloud.log" >"$run/cloud/stdout" 2>&1 &
pids+=($!)
cloud=$(wait_for_line "$run/cloud/stdout" '^ready url=' 30 "the cloud server" | sed 's/^ready url=//')
echo "== cloud server at $cloud (accounts alice and bob; its CA: $ca)"

# A virtual screen of 1280 x 800 at the scale the windows are drawn at.
screen=$(awk -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { if (s + 0 <= 0) s = 1; printf "%dx%dx24", 1280 * s, 800 * s }')

# Both services meet on this multicast port, on loopback.
multicast_port=$((20000 + RANDOM % 30000))

start_computer() {
    local name=$1 account=$2 device=$3 position=$4
    local dir="$run/$name"
    mkdir -p "$dir"
    "$bin/crossaccounttransfer-service" --socket "$dir/cloud.sock" --data-dir "$dir/service" \
        --device-name "$device" --discovery on --interface lo --peer-address 127.0.0.1 \
        --multicast-port "$multicast_port" --max-peer-connections-per-address 32 \
        --cloud-url "$cloud" --cloud-ca "$ca" --log "$dir/service.log" >"$dir/service.out" 2>&1 &
    pids+=($!)
    wait_for_line "$dir/service.out" '^ready socket=' 30 "the service of computer $name" >/dev/null

    local display_env=()
    if [ "$headless" -eq 1 ]; then
        # A screen of its own, as a computer of its own has.
        Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" \
            >"$dir/xvfb.log" 2>&1 &
        pids+=($!)
        local number
        number=$(wait_for_line "$dir/display" '^[0-9]+$' 30 "the virtual screen of computer $name")
        display_env=(DISPLAY=":$number")
    fi
    # The control socket lets the walkthrough click for the user; it is there only then.
    local control=()
    if [ "$headless" -eq 1 ]; then
        control=(--control "$dir/control.sock")
    fi
    env "${display_env[@]}" "$bin/crossaccounttransfer-demo" --service "$dir/cloud.sock" \
        --cloud "$cloud" --cloud-ca "$ca" --account "$account" \
        --password-file "$run/$account.password" \
        --data-dir "$dir/host" --language "$language" --window-label "Computer $name ($device)" \
        --position "$position" "${control[@]}" --log "$dir/host.log" \
        > >(sed -u "s/^/[$name] /") 2>"$dir/host.err" &
    pids+=($!)
    host_pids+=($!)
    echo "== computer $name: $device, signed in as $account"
}

start_computer A alice "Alice's laptop" left
start_computer B bob "Bob's desktop" right

if [ "$headless" -eq 0 ]; then
    echo "== both windows are open: send \"Quarterly report.docx\" from computer A."
    echo "== close both windows (or press Ctrl-C) to stop."
    wait "${host_pids[@]}" || true
    exit 0
fi

echo "== a whole transfer, by itself"
status=0
"$bin/crossaccounttransfer-walkthrough" --sender "$run/A/control.sock" \
    --receiver "$run/B/control.sock" --sender-device "Alice's laptop" \
    --receiver-device "Bob's desktop" --file "Quarterly report.docx" \
    --original "$root/samples/Quarterly report.docx" --shots "$run/screenshots" || status=$?
echo "== screenshots in $run/screenshots:"
ls -1 "$run/screenshots" 2>/dev/null | sed 's/^/   /' || true
exit "$status"
