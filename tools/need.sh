#!/bin/sh
# Installs the Debian packages that are missing, as root with apt-get, or
# names them and fails. Each argument is PACKAGE=PROBE, where PROBE is a
# command on PATH, an absolute file, or pkg-config:MODULE.
#
#   sh tools/need.sh cmake=cmake libgtest-dev=/usr/include/gtest/gtest.h
missing=""
for pair in "$@"; do
  package=${pair%%=*}
  probe=${pair#*=}
  case $probe in
    /*) [ -e "$probe" ] ;;
    pkg-config:*) pkg-config --exists "${probe#pkg-config:}" 2>/dev/null ;;
    *) command -v "$probe" >/dev/null 2>&1 ;;
  esac || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing:$missing"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  exit $?
fi
echo "these packages are needed; install them and run make again:$missing" >&2
exit 1
