#!/usr/bin/env bash
# https in the real program under Xvfb, against a TLS server nobody here wrote: `openssl s_server
# -WWW` serves chart files under a certificate of a test authority made for this run, which
# SSL_CERT_FILE names as the trust store. With --https the chart is fetched and shown, and an
# https source and an http one take their turns side by side; without --https the same address
# fails with an error box and reaches no server. A source over http and two over https are each
# fetched by a reader of their own, which alone holds its connection. SIGTERM while the TLS
# handshake waits on a server that never answers ends the program with exit code 0.
source "$(dirname "$0")/../../scripts/lib/desktop.sh"

echo "-- a test authority and a certificate for localhost and 127.0.0.1, made now"
pki=$(make_workdir)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Chartulo e2e CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>"$pki/openssl.log" || { cat "$pki/openssl.log" >&2; fail "no test CA"; }
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
  -keyout "$pki/server.key" -out "$pki/server.csr" 2>"$pki/openssl.log" || { cat "$pki/openssl.log" >&2; fail "no key"; }
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$pki/server.ext"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 1 \
  -extfile "$pki/server.ext" -out "$pki/server.pem" 2>"$pki/openssl.log" || { cat "$pki/openssl.log" >&2; fail "no certificate"; }
export SSL_CERT_FILE=$pki/ca.pem

echo "-- the chart files (the test chart server makes them), served over TLS by openssl s_server -WWW"
served=$(make_workdir)
exec 4> >("$E2E_TOOLS/chart_server" "$served" /dax=640x300 /intra=200x100 /silent=stall)
wait_until 10 "the chart server's port" test -s "$served/port"
plain="http://127.0.0.1:$(cat "$served/port")"
# s_server serves the files of its working directory and logs each as FILE:<name>.
(cd "$served" && exec openssl s_server -WWW -accept 127.0.0.1:0 -cert "$pki/server.pem" -key "$pki/server.key") \
  >"$DESKTOP_TEMP/s_server.log" 2>&1 &
DESKTOP_HELPER_PIDS+=("$!")
wait_until 10 "s_server's port" grep -q '^ACCEPT 127\.0\.0\.1:[0-9]' "$DESKTOP_TEMP/s_server.log"
tls="https://localhost:$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$DESKTOP_TEMP/s_server.log")"
served_files() {
  grep -c '^FILE:' "$DESKTOP_TEMP/s_server.log" || true
}

# Starts the program in a new folder (work) whose urls.dat holds the three addresses, with the
# further arguments, and presses Start! once its window (main) shows.
start_rotation() {
  local addresses=("$1" "$2" "$3")
  shift 3
  work=$(make_workdir)
  printf '%s\r\n' "${addresses[@]}" >"$work/urls.dat"
  start_program "$work" "$@"
  main=$(wait_for_window "$MainTitle" 30)
  click_in_window "$main" 165 103
}

start_xvfb

echo "-- with --https: Start! fetches the chart over TLS and shows it; the next tick takes the http source"
start_rotation "$tls/dax.png" "$plain/intra" "$tls/dax.png" --https
wait_for_next_chart "$main" "$MainTitle" https-error.png >/dev/null
cmp -s "$work/dax.png" "$served/dax.png" || fail "dax.png differs from what s_server served"
grep -qx 'FILE:dax.png' "$DESKTOP_TEMP/s_server.log" || fail "s_server served no dax.png: $(cat "$DESKTOP_TEMP/s_server.log")"
# A 24-bit BMP of 640 x 300: 54 bytes of headers and rows of 1920 bytes.
[ "$(stat -c %s "$work/brelom.bmp")" -eq $((54 + 1920 * 300)) ] || fail "brelom.bmp is $(stat -c %s "$work/brelom.bmp") bytes"
expect_frame "$main" "192 106 663 343"
screenshot https-dax.png "$main"
wait_until 10 "the http source's chart" cmp -s "$work/wig20.png" "$served/intra.png"
expect_frame "$main" "192 106 223 143"
close_window "$main"
wait_for_exit 15
[ "$EXIT_CODE" -eq 1 ] || fail "closing the window ended the process with $EXIT_CODE"

echo "-- without --https: the same https address fails with an error box, and no server is asked"
before=$(served_files)
start_rotation "$tls/dax.png" "$tls/dax.png" "$tls/dax.png"
wait_for_window "$BoxTitle" 20 >/dev/null
screenshot https-refused.png
[ ! -e "$work/dax.png" ] || fail "dax.png was written"
[ "$(served_files)" -eq "$before" ] || fail "s_server was asked for a file"
# The box's text cannot be read from outside the window; chartulo-get, the same client with the
# same switch, prints it.
message=$("$DESKTOP_BUILD/chartulo-get" "$tls/dax.png" "$work/get.png" 2>&1) && fail "chartulo-get fetched without --https"
[ "$message" = "IOHandler value is not valid" ] || fail "chartulo-get without --https says: $message"
# The open box keeps the window from closing; log-off ends the program all the same.
kill -TERM "$PROGRAM_PID"
wait_for_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM ended the process with $EXIT_CODE, expected 0"

echo "-- a source over http and two over https, each in a reader of its own, which alone holds its connection"
silent="https://127.0.0.1:$(cat "$served/port")/silent"
start_rotation "$plain/intra" "$tls/dax.png" "$silent" --https
wait_until 20 "the https source's chart" cmp -s "$work/wig20.png" "$served/dax.png"
silentPort=$(cat "$served/port")
third_source_connected() {
  ss -Htn state established dst "127.0.0.1:$silentPort" | grep -q .
}
wait_until 10 "the third source's connection" third_source_connected
readers=$(pgrep -P "$PROGRAM_PID" -x chartulo-reader) || fail "no reader beside the program"
[ "$(wc -l <<<"$readers")" -eq 3 ] || fail "the readers of three sources are: ${readers//$'\n'/ }"
holders=$(ss -Htnp state established dst "127.0.0.1:$silentPort")
for reader in $readers; do
  if grep -q "pid=$reader," <<<"$holders"; then
    holder=$reader
  elif ss -Htanp | grep -q "pid=$reader,"; then
    fail "reader $reader, of another source, holds a TCP socket: $(ss -Htanp | grep "pid=$reader,")"
  fi
done
[ -n "${holder:-}" ] || fail "no reader holds the third source's connection: $holders"
! ss -Htanp | grep -q "pid=$PROGRAM_PID," || fail "the program holds a TCP socket: $(ss -Htanp | grep "pid=$PROGRAM_PID,")"
kill -TERM "$PROGRAM_PID"
wait_for_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM ended the process with $EXIT_CODE, expected 0"

echo "-- SIGTERM while the TLS handshake waits on a server that never answers it"
start_rotation "$silent" "$silent" "$silent" --https
# The plain chart server takes the client's hello for the start of a request that never ends.
port_hex=$(printf '%04X' "$(cat "$served/port")")
handshake_waits() {
  awk -v port=":$port_hex" '$3 ~ port"$" && $4 == "01" { found = 1 } END { exit !found }' /proc/net/tcp
}
wait_until 10 "the program's connection to the silent server" handshake_waits
kill -TERM "$PROGRAM_PID"
wait_for_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "SIGTERM during the handshake ended the process with $EXIT_CODE, expected 0"
[ ! -e "$work/dax.png" ] || fail "dax.png was written"
echo "PASS"
