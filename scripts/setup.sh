#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the demo need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # clang and its libFuzzer runtime, for the server's fuzz build (bench/README.md)
  clang libclang-rt-14-dev
  # Qt 6: widgets, SQL drivers, web engine, SVG, tools and Qt's own translations; the private
  # headers for the GL share context the browser makes when it first shows a page
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  qt6-webengine-dev libqt6webenginecore6-bin libqt6svg6 qt6-tools-dev
  qt6-l10n-tools qt6-translations-l10n
  # JPEG, FTP, embedded storage; fontconfig's header, for the client's early font reading
  libjpeg-dev libcurl4-openssl-dev libsqlite3-dev sqlite3 libfontconfig-dev
  # the lists' export to .xlsx
  libxlsxwriter-dev
  # TLS of the connection to the application server
  libssl-dev
  # the Windows compiler that checks the client's system-facing files (scripts/check-windows.sh)
  g++-mingw-w64-x86-64-posix
  # PostgreSQL backend and its client library
  postgresql-15 postgresql-client-15 libpq-dev
  # tests and demo: FTP receiver, virtual display, PDF checks, fonts, screenshots
  python3 python3-pyftpdlib xvfb xauth poppler-utils fonts-liberation fonts-wine openssl
  imagemagick xdotool openbox
  # the grid's tests read its exported workbooks back
  python3-openpyxl
  # bench_startup watches its Xvfb through xcb
  libxcb1-dev
  # the Debian packages and their checks (scripts/check-packages.sh): cpack's dependency lookup,
  # lintian, the unit's, desktop entry's and AppStream metainfo's validators
  dpkg-dev fakeroot lintian systemd desktop-file-utils appstream
)

is_installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" == "installed" ]]
}

missing=()
for package in "${packages[@]}"; do
  is_installed "$package" || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "setup.sh: all ${#packages[@]} packages are installed"
  exit 0
fi

if ((EUID != 0)); then
  echo "setup.sh: missing packages: ${missing[*]}" >&2
  echo "setup.sh: run this script as root to install them" >&2
  exit 1
fi

echo "setup.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}"
