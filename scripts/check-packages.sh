#!/usr/bin/env bash
# Builds the two Debian packages (zav-online-soc, zav-appserver) from the build tree, checks
# them (lintian, the unit, the desktop entry and the AppStream metainfo), installs them on this
# machine with apt, then starts the installed server by hand with the packaged configuration
# (a throwaway demo registry on a free loopback port, as the service's own user) and logs in
# with the installed client under Xvfb, its configuracao.xml in the member's configuration
# folder, until the main window shows. Run as root, after the build (scripts/test.sh calls it).
# Exits non-zero at the first failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${1:-build}
out="$build/packages"
step() { echo "check-packages.sh: $*"; }
fail() {
  echo "check-packages.sh: FAILED: $*" >&2
  exit 1
}

# --- build -------------------------------------------------------------------------------
step "building the packages"
cmake --build "$build" -j1 --target zav_online_soc zav_transport zav_webengine zav_printpreview zav_appserver
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$(realpath packages)" >"$(realpath packages)/cpack.log" 2>&1) ||
  { cat "$out/cpack.log" >&2; fail "cpack"; }
client_deb=$(ls "$out"/zav-online-soc_*.deb)
server_deb=$(ls "$out"/zav-appserver_*.deb)
step "built $client_deb and $server_deb"
for deb in "$client_deb" "$server_deb"; do
  dpkg-deb --field "$deb" Package Version Depends
done

# --- static checks -----------------------------------------------------------------------
step "lintian"
# Errors fail the run; warnings are printed (the README lists those that stay and why).
lintian --fail-on error --tag-display-limit 0 "$client_deb" "$server_deb" || fail "lintian reports errors"

step "desktop entry and AppStream metainfo"
desktop-file-validate packaging/br.com.zavrozuzi.ZavOnlineSoc.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net packaging/br.com.zavrozuzi.ZavOnlineSoc.metainfo.xml || fail "appstreamcli validate"

# --- install -------------------------------------------------------------------------------
step "apt install of both packages"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --reinstall "$(realpath "$client_deb")" "$(realpath "$server_deb")" >"$out/apt.log" 2>&1 ||
  { cat "$out/apt.log" >&2; fail "apt install"; }
for path in /usr/bin/zav_online_soc /usr/lib/zav_online_soc/libzav_transport.so \
  /usr/lib/zav_online_soc/libzav_webengine.so /usr/lib/zav_online_soc/libzav_printpreview.so \
  /usr/share/applications/br.com.zavrozuzi.ZavOnlineSoc.desktop \
  /usr/share/icons/hicolor/48x48/apps/br.com.zavrozuzi.ZavOnlineSoc.png \
  /usr/bin/zav_appserver /etc/zav_appserver.conf /lib/systemd/system/zav_appserver.service; do
  [[ -e $path ]] || fail "$path is not installed"
done
getent passwd zav_appserver >/dev/null || fail "the package made no zav_appserver user"

step "systemd-analyze verify of the installed unit"
systemd-analyze verify /lib/systemd/system/zav_appserver.service || fail "systemd-analyze verify"

# --- the installed server and client -------------------------------------------------------
work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
chown zav_appserver:zav_appserver "$work"
chmod 755 "$work"

step "starting the installed server with /etc/zav_appserver.conf on a demo registry"
# The packaged configuration, with the registry and the address overridden on the command line.
runuser -u zav_appserver -- /usr/bin/zav_appserver --config /etc/zav_appserver.conf \
  --db "sqlite:$work/registry.db" --listen 127.0.0.1:0 --demo-data --clock 2013-02-15T10:00:00 \
  >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^zav_appserver listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
  [[ -n "$port" ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; fail "the installed server did not start"; }
  sleep 0.2
done
[[ -n "$port" ]] || fail "the installed server did not say where it listens"
/usr/bin/zav_appserver --ping "127.0.0.1:$port" >/dev/null || fail "the installed server does not answer"
step "the installed server listens on 127.0.0.1:$port"

# The member's configuration folder of a fresh account: the installed program finds its
# configuration there, none being beside it in /usr/lib/zav_online_soc.
home="$work/home"
config_folder="$home/.config/ZAV/zav_online_soc"
mkdir -p "$config_folder"
cat >"$config_folder/configuracao.xml" <<XML
<?xml version="1.0" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="tipo_conexao" fieldtype="string" WIDTH="10"/><FIELD attrname="ip" fieldtype="string" WIDTH="20"/>
<FIELD attrname="nome" fieldtype="string" WIDTH="40"/><FIELD attrname="porta" fieldtype="string" WIDTH="5"/>
<FIELD attrname="versao_host" fieldtype="string" WIDTH="40"/><FIELD attrname="versao_porta" fieldtype="string" WIDTH="5"/>
</FIELDS><PARAMS/></METADATA>
<ROWDATA><ROW tipo_conexao="IP" ip="127.0.0.1" nome="" porta="$port" versao_host="127.0.0.1" versao_porta="$port"/></ROWDATA>
</DATAPACKET>
XML

step "logging in with the installed client under Xvfb"
# Types the demo member's login into the login window and waits for the main window; the
# client runs from a foreign folder so nothing of the build tree is near it.
cat >"$work/login.sh" <<'DRIVE'
set -euo pipefail
openbox >/dev/null 2>&1 &
(cd / && exec /usr/bin/zav_online_soc) >"$WORK/client.log" 2>&1 &
client=$!
trap 'kill $client 2>/dev/null || true' EXIT
login=$(timeout 60 xdotool search --sync --onlyvisible --name '^Zav Ro Zuzi Socios$' | head -1)
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
sleep 0.5
xdotool type --delay 30 '000101'
xdotool key Tab
xdotool type --delay 30 'CAVALO'
xdotool key Return
timeout 60 xdotool search --sync --onlyvisible --name '^Zav Ro Zuzi - Vers' >/dev/null
echo "main window shown"
DRIVE
if ! HOME="$home" XDG_CONFIG_HOME="$home/.config" WORK="$work" QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x900x24 -nolisten tcp" bash "$work/login.sh"; then
  cat "$work/client.log" >&2 || true
  cat "$work/server.log" >&2 || true
  fail "the installed client did not reach its main window after the login"
fi
step "all checks passed"
