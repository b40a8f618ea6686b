#!/usr/bin/env bash
# Sets up the machine, builds, and runs the client against the embedded demo registry
# (SQLite, demo/registry.db) served by a local zav_appserver on 127.0.0.1:${ZAV_DEMO_PORT:-2211}.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

port=${ZAV_DEMO_PORT:-2211}
server=build/server/zav_appserver
client=build/app/zav_online_soc

./scripts/setup.sh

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
fi

"$server" --db sqlite:demo/registry.db --listen "127.0.0.1:$port" --clock 2013-02-15T10:00:00 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

server_time=
for _ in $(seq 1 100); do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "demo.sh: zav_appserver stopped at start-up (is port $port taken? set ZAV_DEMO_PORT)" >&2
    exit 1
  fi
  if server_time=$("$server" --ping "127.0.0.1:$port" 2>/dev/null); then
    break
  fi
  sleep 0.2
done
if [[ -z "$server_time" ]]; then
  echo "demo.sh: zav_appserver does not answer on 127.0.0.1:$port" >&2
  exit 1
fi
echo "demo.sh: zav_appserver answers on 127.0.0.1:$port, server time $server_time"

if [[ -x "$client" ]]; then
  printf '%s' '<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>' \
    '<FIELD attrname="tipo_conexao" fieldtype="string" WIDTH="10"/><FIELD attrname="ip" fieldtype="string" WIDTH="20"/>' \
    '<FIELD attrname="nome" fieldtype="string" WIDTH="40"/><FIELD attrname="porta" fieldtype="string" WIDTH="5"/>' \
    '<FIELD attrname="versao_host" fieldtype="string" WIDTH="40"/><FIELD attrname="versao_porta" fieldtype="string" WIDTH="5"/>' \
    '</FIELDS><PARAMS/></METADATA><ROWDATA>' \
    "<ROW tipo_conexao=\"IP\" ip=\"127.0.0.1\" nome=\"\" porta=\"$port\" versao_host=\"127.0.0.1\" versao_porta=\"$port\"/>" \
    '</ROWDATA></DATAPACKET>' >demo/configuracao.xml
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
  echo "  $server --ping 127.0.0.1:$port"
fi
echo "demo.sh: serving until Ctrl-C"
wait "$server_pid"
