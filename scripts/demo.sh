#!/usr/bin/env bash
# Sets up the machine, builds, and runs the client against the embedded demo registry
# (SQLite, demo/registry.db) served by a local zav_appserver on 127.0.0.1:${ZAV_DEMO_PORT:-2211},
# with the demo's web services (scripts/demo_services.py: the checkout and bank slip pages on
# 127.0.0.1:${ZAV_DEMO_HTTP_PORT:-2280}, the markings pictures' FTP on 127.0.0.1:${ZAV_DEMO_FTP_PORT:-2221}).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

port=${ZAV_DEMO_PORT:-2211}
http_port=${ZAV_DEMO_HTTP_PORT:-2280}
ftp_port=${ZAV_DEMO_FTP_PORT:-2221}
ftp_user=resenhas
server=build/server/zav_appserver
client=build/app/zav_online_soc

./scripts/setup.sh

# Debian's own interpreter, the one python3-pyftpdlib is installed for.
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3

# Reuse an existing build tree as it is configured (test.sh makes a Debug one); a fresh one is Release.
if [[ -f build/CMakeCache.txt ]]; then
  cmake -S . -B build
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
targets=(zav_appserver)
if cmake --build build --target help | grep '^zav_online_soc:' >/dev/null; then
  targets+=(zav_online_soc)
fi
cmake --build build -j2 --target "${targets[@]}"

mkdir -p demo
if [[ ! -f demo/registry.db ]]; then
  echo "demo.sh: creating the demo registry demo/registry.db"
  if ! "$server" --db sqlite:demo/registry.db --init-schema --demo-data --setup-only; then
    rm -f demo/registry.db
    exit 1
  fi
else
  # A registry made by an earlier version gains what this one needs (indexes, change log).
  "$server" --db sqlite:demo/registry.db --init-schema --setup-only
fi

# The demo's servers speak TLS with a certificate authority made for this demo folder: the
# client checks the server's certificate against it, as a registry's members would against
# the registry's own.
tls=demo/tls
if [[ ! -f $tls/server.pem ]]; then
  mkdir -p "$tls"
  chmod 700 "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 3650 \
    -subj "/CN=Registro de demonstracao" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -keyout "$tls/server.key" -out "$tls/server.csr" \
    -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 3650 \
    -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
fi

server_pid=
services_pid=
stop_pid() {
  if [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
stop_all() {
  stop_pid "$services_pid"
  stop_pid "$server_pid"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ZAV_CAPTURE_STATEMENTS=FILE runs the server in capture mode (see README: the statement list).
capture=()
if [[ -n "${ZAV_CAPTURE_STATEMENTS:-}" ]]; then
  capture=(--capture-statements "$ZAV_CAPTURE_STATEMENTS")
fi
"$server" --db sqlite:demo/registry.db --listen "127.0.0.1:$port" --clock 2013-02-15T10:00:00 \
  --tls-cert "$tls/server.pem" --tls-key "$tls/server.key" "${capture[@]}" &
server_pid=$!

server_time=
for _ in $(seq 1 100); do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "demo.sh: zav_appserver stopped at start-up (is port $port taken? set ZAV_DEMO_PORT)" >&2
    exit 1
  fi
  if server_time=$("$server" --ping "127.0.0.1:$port" --ping-ca "$tls/ca.pem" 2>/dev/null); then
    break
  fi
  sleep 0.2
done
if [[ -z "$server_time" ]]; then
  echo "demo.sh: zav_appserver does not answer on 127.0.0.1:$port" >&2
  exit 1
fi
echo "demo.sh: zav_appserver answers on 127.0.0.1:$port, server time $server_time"

# The web services; the FTP password is made up afresh for every run and kept only in the
# demo's own configuration file.
ftp_password=$("$python" -c 'import secrets; print(secrets.token_hex(12))')
ZAV_DEMO_FTP_PASSWORD=$ftp_password "$python" scripts/demo_services.py \
  --http-port "$http_port" --ftp-port "$ftp_port" --ftp-user "$ftp_user" --ftp-dir demo/resenhas &
services_pid=$!

http_answers() {
  "$python" - "$http_port" 2>/dev/null <<'EOF'
import sys, urllib.error, urllib.request
try:
    answer = urllib.request.urlopen("http://127.0.0.1:%s/" % sys.argv[1], timeout=1)
except urllib.error.HTTPError as error:
    answer = error  # a 404 is an answer too
sys.exit(0 if answer.headers.get("Server", "").startswith("ZavDemo/") else 1)
EOF
}
services_up=
for _ in $(seq 1 100); do
  if ! kill -0 "$services_pid" 2>/dev/null; then
    echo "demo.sh: demo_services.py stopped at start-up (is port $http_port or $ftp_port taken?" \
      "set ZAV_DEMO_HTTP_PORT / ZAV_DEMO_FTP_PORT)" >&2
    exit 1
  fi
  if http_answers; then
    services_up=1
    break
  fi
  sleep 0.2
done
if [[ -z "$services_up" ]]; then
  echo "demo.sh: demo_services.py does not answer on 127.0.0.1:$http_port" >&2
  exit 1
fi
echo "demo.sh: web services on http://127.0.0.1:$http_port/, FTP on 127.0.0.1:$ftp_port (folder demo/resenhas)"

# The file holds the FTP password: readable by its owner only.
touch demo/configuracao.xml
chmod 600 demo/configuracao.xml
printf '%s' '<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>' \
  '<FIELD attrname="tipo_conexao" fieldtype="string" WIDTH="10"/><FIELD attrname="ip" fieldtype="string" WIDTH="20"/>' \
  '<FIELD attrname="nome" fieldtype="string" WIDTH="40"/><FIELD attrname="porta" fieldtype="string" WIDTH="5"/>' \
  '<FIELD attrname="versao_host" fieldtype="string" WIDTH="40"/><FIELD attrname="versao_porta" fieldtype="string" WIDTH="5"/>' \
  '<FIELD attrname="ftp_host" fieldtype="string" WIDTH="40"/><FIELD attrname="ftp_porta" fieldtype="string" WIDTH="5"/>' \
  '<FIELD attrname="ftp_usuario" fieldtype="string" WIDTH="40"/><FIELD attrname="ftp_senha" fieldtype="string" WIDTH="40"/>' \
  '<FIELD attrname="web_host" fieldtype="string" WIDTH="60"/><FIELD attrname="banco_host" fieldtype="string" WIDTH="60"/>' \
  '<FIELD attrname="banco_protocolo" fieldtype="string" WIDTH="5"/>' \
  '<FIELD attrname="tls" fieldtype="string" WIDTH="1"/><FIELD attrname="tls_ca" fieldtype="string" WIDTH="255"/>' \
  '</FIELDS><PARAMS/></METADATA><ROWDATA>' \
  "<ROW tipo_conexao=\"IP\" ip=\"127.0.0.1\" nome=\"\" porta=\"$port\" versao_host=\"127.0.0.1\" versao_porta=\"$port\"" \
  " ftp_host=\"127.0.0.1\" ftp_porta=\"$ftp_port\" ftp_usuario=\"$ftp_user\" ftp_senha=\"$ftp_password\"" \
  " web_host=\"127.0.0.1:$http_port\" banco_host=\"127.0.0.1:$http_port\" banco_protocolo=\"http\"" \
  " tls=\"S\" tls_ca=\"$PWD/$tls/ca.pem\"/>" \
  '</ROWDATA></DATAPACKET>' >demo/configuracao.xml

if [[ -x "$client" ]]; then
  # The embedded browser's sandbox cannot start as root.
  if ((EUID == 0)); then
    export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
  fi
  if [[ -n "${DISPLAY:-}" ]]; then
    "$client" --config demo/configuracao.xml
    exit $?
  fi
  echo "demo.sh: no DISPLAY; while this script runs, start the client with e.g."
  echo "  QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox xvfb-run -a $client --config demo/configuracao.xml"
else
  echo "demo.sh: the client is not built yet; reach the server with"
  echo "  $server --ping 127.0.0.1:$port --ping-ca $tls/ca.pem"
fi
echo "demo.sh: serving until Ctrl-C"
set +e
wait -n "$server_pid" "$services_pid"
rc=$?
set -e
if ! kill -0 "$server_pid" 2>/dev/null; then
  echo "demo.sh: zav_appserver stopped" >&2
else
  echo "demo.sh: demo_services.py stopped" >&2
fi
exit "$rc"
