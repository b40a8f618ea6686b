#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test, the PostgreSQL suites against a
# throwaway cluster that lives only as long as this script. Extra arguments go to ctest.
# Then, after a full run that passed, the Debian packages are built, checked and installed
# (scripts/check-packages.sh). The exit code is ctest's, or the packages' check's when ctest
# passed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/setup.sh

werror=OFF
if [[ -n "${CI:-}" ]]; then
  werror=ON
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAV_WERROR="$werror"
cmake --build build -j2

# --- throwaway PostgreSQL 15 cluster -----------------------------------------------------
pg_bin=/usr/lib/postgresql/15/bin
pg_dir=$(mktemp -d)
chown postgres:postgres "$pg_dir"
ctest_log="$pg_dir/ctest.log"

as_postgres() {
  runuser -u postgres -- "$@"
}

stop_cluster() {
  if [[ -f "$pg_dir/data/postmaster.pid" ]]; then
    as_postgres "$pg_bin/pg_ctl" stop -D "$pg_dir/data" -m immediate -w >/dev/null 2>&1 || true
  fi
  rm -rf "$pg_dir"
}
trap stop_cluster EXIT

pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
as_postgres "$pg_bin/initdb" -D "$pg_dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
if ! as_postgres "$pg_bin/pg_ctl" start -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
  -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1 -c fsync=off"; then
  cat "$pg_dir/server.log" >&2 || true
  exit 1
fi
echo "test.sh: PostgreSQL 15 test cluster on 127.0.0.1:$pg_port"

export ZAV_TEST_PG="host=127.0.0.1 port=$pg_port user=postgres dbname=postgres"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox

# ctest's output is kept so that a run on an empty test tree can be told from a failure.
set +e
ctest --test-dir build --output-on-failure --no-tests=error "$@" 2>&1 | tee "$ctest_log"
rc=${PIPESTATUS[0]}
set -e

if ((rc != 0)) && grep -q "No tests were found" "$ctest_log" && ! grep -q "tests failed" "$ctest_log"; then
  echo "test.sh: ctest found no tests to run; nothing failed"
  rc=0
fi
# The packages are checked on a full run (no ctest arguments picking some tests).
if ((rc == 0)) && (($# == 0)); then
  ./scripts/check-packages.sh build || rc=$?
fi
exit "$rc"
