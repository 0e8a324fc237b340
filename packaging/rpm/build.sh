#!/usr/bin/env bash
# Builds vorn's binary and source RPM with rpmbuild, from the build file the
# build tree is configured with (packaging/rpm/vorn.rpm.in) and a tarball
# of the sources.
#
#   bash packaging/rpm/build.sh [BUILD_DIR]        (default: build/rpm)
#
# BUILD_DIR is configured from the preset rpm, which writes the build file and
# CPack's config for the sources; the packages land in BUILD_DIR/RPMS/ARCH/
# and BUILD_DIR/SRPMS/. rpmbuild compiles the program and its unit tests
# again in a tree of its own and runs them (%check). The tools (cmake, ninja, g++, rpmbuild, GoogleTest)
# must be there already: make rpm installs them, as root, or names them.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=${1:-build/rpm}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)

cmake -S "$source_dir" --preset rpm -B "$build_dir" >/dev/null
rm -rf "$build_dir"/{source,RPMS,SRPMS}
cpack --config "$build_dir/CPackSourceConfig.cmake" -B "$build_dir/source" >/dev/null

# rpm's macros use paths unquoted, so rpmbuild works in a scratch directory
# whose path has no space in it, in TMPDIR or else /tmp, and removed
# afterwards (BUILD_DIR may be under a path with spaces); only the packages
# are moved to BUILD_DIR.
scratch_parent=${TMPDIR:-/tmp}
[[ $scratch_parent == /* && $scratch_parent != *[[:space:]]* ]] || scratch_parent=/tmp
top=$(mktemp -d "$scratch_parent/vorn-rpm.XXXXXX")
trap 'rm -rf "$top"' EXIT
mkdir "$top/SOURCES"
cp "$build_dir"/source/vorn-*.tar.gz "$build_dir/vorn.spec" "$top/SOURCES/"

# rpmbuild checks BuildRequires against the rpm database, which on Debian
# knows none of the installed packages (they are dpkg's; not even /bin/sh
# is provided there), so there --nodeps skips that check: make rpm has
# installed the Debian packages of the same tools. Where the database
# knows the system (an RPM distribution) the check is kept.
nodeps=()
rpm -q --quiet --whatprovides /bin/sh || nodeps=(--nodeps)
rpmbuild -ba "${nodeps[@]}" --define "_topdir $top" "$top/SOURCES/vorn.spec"
mv "$top/RPMS" "$top/SRPMS" "$build_dir/"
