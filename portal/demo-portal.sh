#!/usr/bin/env bash
# Starts the reference portal with the demo scenario over HTTPS, for ./run and
# for trying a client by hand. Runs in the foreground until SIGINT/SIGTERM.
#
#   portal/demo-portal.sh BUILD_DIR DATA_DIR [extra serve options]
#
# The first stdout line is "listening on https://127.0.0.1:PORT/"; point the
# client at it with TAMBER_PORTAL_URL=<that URL> and TAMBER_CA_FILE=DATA_DIR/tls/ca.pem.
# A CA and a server certificate for 127.0.0.1/localhost are made once in DATA_DIR/tls.
set -euo pipefail
build="$1"
data="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
tls="$data/tls"
mkdir -p "$tls"
if [ ! -f "$tls/server.pem" ]; then
  (
    cd "$tls"
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > san.ext
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
      -subj "/CN=Tamber Demo Portal CA" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 3650 \
      -extfile san.ext 2>/dev/null
    chmod 600 ca.key server.key
  )
fi
exec "$build/portal/tamber-portal" serve --data "$data" --scenario "$here/../scenarios/demo" \
  --https --cert "$tls/server.pem" --key "$tls/server.key" --auto-approve --port "${TAMBER_PORTAL_PORT:-0}" "$@"
