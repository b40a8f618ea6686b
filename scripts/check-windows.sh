#!/usr/bin/env bash
# Compiles the client's system-facing files for Windows, syntax only, with Debian's mingw-w64:
# the portability layer (platform/system), the connection's sockets and TLS, the font
# preloader, the FTP library's loading and the grid's .xlsx writer. A POSIX-only header or call
# in any of them fails here. Qt, OpenSSL, curl and libxlsxwriter for Windows are not on this
# machine: the compiler is given Debian's headers of those four alone (they have Windows
# branches of their own), never the Linux system headers.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

compiler=x86_64-w64-mingw32-g++-posix
files=(
  platform/system/netsocket.cpp
  platform/system/systemfonts.cpp
  platform/system/memberfolders.cpp
  platform/remote/tcptransport.cpp
  platform/remote/socketconnection.cpp
  platform/remote/transport/tlstransport.cpp
  platform/ftp/curllibrary.cpp
  app/fontpreloader.cpp
  platform/dataset/xlsxfile.cpp
)

headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
mkdir "$headers/openssl" "$headers/curl"
ln -s /usr/include/openssl/* "$headers/openssl/"
ln -sf /usr/include/x86_64-linux-gnu/openssl/* "$headers/openssl/"
ln -s /usr/include/x86_64-linux-gnu/curl/* "$headers/curl/"
ln -s /usr/include/xlsxwriter.h /usr/include/xlsxwriter "$headers/"
qt=/usr/include/x86_64-linux-gnu/qt6

failed=0
for file in "${files[@]}"; do
  if ! "$compiler" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I. -isystem "$headers" \
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" "$file"; then
    echo "check-windows.sh: $file does not compile for Windows" >&2
    failed=$((failed + 1))
  fi
done
echo "check-windows.sh: $((${#files[@]} - failed)) passed, $failed failed"
exit $((failed > 0))
