#!/bin/sh
# Installs the Debian packages that are missing, as root with apt-get, or
# names them all and fails. Each argument is PACKAGE=PROBE, where PROBE is a
# command on PATH, an absolute file, or pkg-config:MODULE.
#
#   sh tools/need.sh cmake=cmake libgtest-dev=/usr/include/gtest/gtest.h
#
# A make target gives everything it needs in one call, so that one try
# names every missing package.

# The arguments are taken one at a time from the front, and the missing
# packages put back at the end: "$@" is then the list of missing packages.
for pair do
  shift
  package=${pair%%=*}
  probe=${pair#*=}
  case $probe in
    /*) [ -e "$probe" ] ;;
    pkg-config:*) pkg-config --exists "${probe#pkg-config:}" 2>/dev/null ;;
    *) command -v "$probe" >/dev/null 2>&1 ;;
  esac || set -- "$@" "$package"
done
[ $# -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing: $*"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
  exit $?
fi
echo "these packages are needed: $*" >&2
echo "install them as root and run make again: apt-get install $*" >&2
echo "(from this account: su -c 'apt-get install $*', or sudo apt-get install $* where sudo is set up)" >&2
exit 1
