#!/bin/sh
# Makes sure the Debian packages Kelvra builds and tests with are there:
# as root it installs the missing ones, otherwise it prints the line to run.
packages="cmake g++ make libgtest-dev libbenchmark-dev libsqlite3-dev libssl-dev zip unzip p7zip-full arj lhasa jlha-utils libarchive-tools clamav clamav-daemon clang libclang-rt-14-dev groff-base lintian dpkg-dev adduser logrotate"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null && apt-get install -y -qq $missing >/dev/null || {
    echo "apt-get could not install:$missing" >&2
    exit 1
  }
else
  echo "Missing Debian packages. Run as root:" >&2
  echo "  apt-get install -y$missing" >&2
  exit 1
fi
