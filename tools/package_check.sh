#!/usr/bin/env bash
# Builds vorn's Debian package and checks it the way a user meets it: what
# the package holds, that lintian finds no error and no warning in it, that
# `dpkg -i` installs it, that vorn and its manual page are then on the
# system and work, and that `dpkg -r` leaves nothing. Then builds the RPM
# package, binary and source, and checks what they hold, that rpmlint finds
# no error and no warning in them (with packaging/rpm/rpmlint.toml), and
# that `rpm -i` into a scratch root installs its files and `rpm -e` removes
# them again.
#
#   bash tools/package_check.sh [BUILD_DIR]        (default: build/pkg)
#
# A BUILD_DIR that is not configured yet is set up as `make deb` sets up
# its own, from the preset deb: a release build without tests, with the
# flags of Debian's own packages. One that is configured is used as it is.
# The package is written to BUILD_DIR/package/, the RPMs to BUILD_DIR/rpm/
# (packaging/rpm/build.sh). Must run as root, on a system where no vorn is
# installed yet (the check installs and removes the real package). Missing
# tools (the compiler, cmake, ninja, dpkg-dev, file, lintian, man-db, rpm,
# rpmlint, GoogleTest for the RPM's %check) are installed with apt-get.
#
# Ends with "packaging: N passed, N failed" and exit status 1 if any failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build_dir=${1:-build/pkg}
case $build_dir in
  /*) ;;
  *) build_dir=$PWD/$build_dir ;;
esac
package_dir=$build_dir/package

export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat MANWIDTH=80
unset MANPATH MANOPT

passed=0
failed=0
say() { printf '%s\n' "$*"; }
die() {
  say "packaging: $*" >&2
  exit 2
}
# check DESCRIPTION COMMAND...: runs the command, counts and reports it.
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    say "ok   - $what"
  else
    failed=$((failed + 1))
    say "FAIL - $what"
  fi
}

[[ $(id -u) -eq 0 ]] || die "must run as root: it installs the package with dpkg -i"

# --- Tools ------------------------------------------------------------------

missing=()
command -v c++ >/dev/null || missing+=(g++)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
# CPack finds the executables to hand to dpkg-shlibdeps with file(1).
command -v file >/dev/null || missing+=(file)
command -v lintian >/dev/null || missing+=(lintian)
command -v man >/dev/null || missing+=(man-db)
command -v script >/dev/null || missing+=(bsdutils)
command -v setsid >/dev/null || missing+=(util-linux)
command -v rpmbuild >/dev/null || missing+=(rpm)
command -v rpmlint >/dev/null || missing+=(rpmlint)
command -v cpio >/dev/null || missing+=(cpio)
[[ -e /usr/include/gtest/gtest.h ]] || missing+=(libgtest-dev)
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- Nothing of vorn may be on the system yet ---------------------------------

installed_files=(/usr/bin/vorn /usr/share/man/man1/vorn.1.gz
  /usr/share/doc/vorn/copyright /usr/share/doc/vorn/changelog.gz)
if dpkg-query -W -f='${db:Status-Status}' vorn 2>/dev/null | grep -qv '^not-installed$'; then
  die "a vorn package is installed already; remove it first (dpkg -r vorn)"
fi
for f in "${installed_files[@]}"; do
  [[ ! -e $f ]] || die "$f exists already; remove it first (it is not from a package)"
done

# --- Build the package ----------------------------------------------------------

# quietly COMMAND...: runs it, showing its output only if it fails.
quietly() {
  local log
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    rm -f "$log"
  else
    cat "$log" >&2
    rm -f "$log"
    die "failed: $*"
  fi
}

if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  # Set up as `make deb` sets up build/deb: the preset deb, with Debian's
  # build flags and all its hardening.
  quietly cmake -S "$source_dir" --preset deb -B "$build_dir"
fi
quietly cmake --build "$build_dir"
[[ -f $build_dir/CPackConfig.cmake ]] ||
  die "no CPackConfig.cmake in $build_dir: the top-level CMakeLists.txt must include cmake/packaging.cmake"
rm -rf "$package_dir"
quietly cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$package_dir"

shopt -s nullglob
debs=("$package_dir"/vorn_*.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || die "expected one vorn_*.deb in $package_dir, found ${#debs[@]}"
deb=${debs[0]}
say "package: $deb"

# --- What the package says and holds ------------------------------------------

field() { dpkg-deb -f "$deb" "$1"; }
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
architecture=$(dpkg --print-architecture)

check "package name is vorn" test "$(field Package)" = vorn
check "version is the project's ($project_version)" test "$(field Version)" = "$project_version"
check "architecture is the system's ($architecture)" test "$(field Architecture)" = "$architecture"
check "maintainer is set" test "$(field Maintainer)" = "vorn developers <maintainers@vorn.invalid>"
check "section is text" test "$(field Section)" = text
check "depends on the C library (shared library dependencies computed)" \
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field Depends)"
description_ok() {
  local text
  text=$(field Description)
  # A summary line, then an extended description of lines that fit 80 columns.
  [[ $(head -n1 <<<"$text") == *"code page 437"* ]] &&
    [[ $(wc -l <<<"$text") -ge 2 ]] &&
    ! awk 'length > 80 { bad = 1 } END { exit !bad }' <<<"$text"
}
check "description has a summary and wrapped extended lines" description_ok
summary_is_man_name() {
  # The manual page's NAME line: "vorn \- SUMMARY".
  local name
  name=$(sed -n '/^\.SH NAME$/{n;s/^vorn \\- //p;q}' "$source_dir/docs/vorn.1")
  [[ -n $name && $(field Description | head -n1) == "$name" ]] ||
    { say "  summary: $(field Description | head -n1)"; say "  NAME:    $name"; return 1; }
}
check "description's summary is the manual page's NAME line" summary_is_man_name
file_name_ok() { [[ $(basename "$deb") == "vorn_${project_version}_${architecture}.deb" ]]; }
check "package file is named vorn_VERSION_ARCH.deb" file_name_ok

# One line per member: mode, owner, path (without the trailing slash of dirs).
listing=$(dpkg-deb -c "$deb" | awk '{ p = $6; sub(/\/$/, "", p); print $1, $2, p }')
paths_ok() {
  local allowed_files=(./usr/bin/vorn ./usr/share/man/man1/vorn.1.gz
    ./usr/share/doc/vorn/copyright ./usr/share/doc/vorn/changelog.gz)
  local mode path ok=0
  while read -r mode _ path; do
    [[ $path == . ]] && continue
    if [[ $mode == d* ]]; then
      # Only the directories that lead to an allowed file.
      local f leads=1
      for f in "${allowed_files[@]}"; do [[ $f == "$path"/* ]] && leads=0; done
      ((leads == 0)) || { say "  unexpected directory $path"; ok=1; }
    elif [[ " ${allowed_files[*]} " != *" $path "* ]]; then
      say "  unexpected member $path"
      ok=1
    fi
  done <<<"$listing"
  return $ok
}
check "package holds nothing but vorn, its manual page, copyright, changelog and their directories" paths_ok
member() { awk -v p="$1" '$3 == p { print $1, $2 }' <<<"$listing"; }
check "holds ./usr/bin/vorn, executable, owned by root" \
  test "$(member ./usr/bin/vorn)" = "-rwxr-xr-x root/root"
for f in ./usr/share/man/man1/vorn.1.gz ./usr/share/doc/vorn/copyright ./usr/share/doc/vorn/changelog.gz; do
  check "holds $f, readable, owned by root" test "$(member "$f")" = "-rw-r--r-- root/root"
done
dirs_ok() { ! awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1 } END { exit !bad }' <<<"$listing"; }
check "directories are drwxr-xr-x" dirs_ok

scratch=$(mktemp -d)
cleanup_scratch() { rm -rf "$scratch"; }
trap cleanup_scratch EXIT
dpkg-deb -x "$deb" "$scratch/root"
packaged_page=$scratch/root/usr/share/man/man1/vorn.1.gz
page_matches_source() { gzip -dc "$1" | cmp -s - "$source_dir/docs/vorn.1"; }
check "packaged manual page is docs/vorn.1" page_matches_source "$packaged_page"
gzip_reproducible() {
  # gzip -n: no file name (flag bit 3) and no time stamp in the header.
  local header
  header=$(od -An -tu1 -N8 "$1" | tr -s ' ' | sed 's/^ //')
  local -a b
  read -r -a b <<<"$header"
  ((b[0] == 31 && b[1] == 139 && (b[3] & 8) == 0 && b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] == 0))
}
check "manual page is gzipped without name or time stamp" gzip_reproducible "$packaged_page"
check "changelog is gzipped without name or time stamp" \
  gzip_reproducible "$scratch/root/usr/share/doc/vorn/changelog.gz"
# The copyright file, in Debian's machine-readable format, gives LICENSE's
# copyright line and licence text under the name Expat.
copyright_is_license() {
  local file=$scratch/root/usr/share/doc/vorn/copyright text expected
  [[ $(head -n1 "$file") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    { say "  no copyright-format 1.0 Format line"; return 1; }
  grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")" "$file" ||
    { say "  no Copyright field with LICENSE's holder"; return 1; }
  # The field's continuation lines: LICENSE's text after the copyright
  # line, each line after a space, an empty one as " ." (a line of spaces
  # alone could end the paragraph).
  text=$(sed -n '/^License: Expat$/,/^$/{/^License: Expat$/d;p}' "$file")
  expected=$(sed '1,/^Copyright (c) /d' "$source_dir/LICENSE" | sed '/./,$!d' | sed 's/^$/./;s/^/ /')
  [[ $text == "$expected" ]] || { say "  the License: Expat text is not LICENSE's"; return 1; }
}
check "copyright file is machine-readable and gives LICENSE" copyright_is_license
# The changelog's newest entry is CHANGELOG.md's newest version and date,
# and that version is the package's.
changelog_is_current() {
  local changelog=$scratch/changelog heading version date
  gzip -dc "$scratch/root/usr/share/doc/vorn/changelog.gz" >"$changelog"
  heading=$(grep -m1 '^## ' "$source_dir/CHANGELOG.md")
  version=$(dpkg-parsechangelog -l "$changelog" -S Version)
  date=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)
  [[ $heading == "## $version - $date" && $version == "$project_version" ]] ||
    { say "  changelog: $version of $date; CHANGELOG.md: $heading; project: $project_version"; return 1; }
}
check "changelog's newest entry is CHANGELOG.md's and the project's version" changelog_is_current
binary_stripped() {
  # A stripped binary has no .symtab section.
  ! LC_ALL=C grep -aq '\.symtab' "$1"
}
check "binary is stripped" binary_stripped "$scratch/root/usr/bin/vorn"

# --- lintian ------------------------------------------------------------------------

# Debian's package checker, with every tag it has shown (information and
# pedantic ones too). The check fails on an error or a warning; the tags
# below those are listed so a new one is seen, and cmake/packaging.cmake
# says why any that stays is there. lintian's notice that it runs as root
# is dropped: it unpacks only the package built here. lintian leaves files
# of its own in TMPDIR: it is given the scratch folder's, removed with it.
lintian_clean() {
  local status=0
  mkdir -p "$scratch/lintian-tmp"
  TMPDIR=$scratch/lintian-tmp lintian --fail-on error,warning --display-info --pedantic "$deb" \
    >"$scratch/lintian" 2>&1 || status=$?
  grep -v '^running with root privileges is not recommended!$' "$scratch/lintian" | sed 's/^/  /' || true
  return $status
}
check "lintian finds no error and no warning" lintian_clean

# --- The manual page renders without warnings ----------------------------------

renders_clean() {
  # man --warnings prints groff's warnings on standard error.
  local page=$1 locale=$2 out err
  out=$(LC_ALL=$locale man --warnings -l "$page" 2>"$scratch/warnings") || return 1
  err=$(cat "$scratch/warnings")
  [[ -z $err ]] || { say "  $err"; return 1; }
  grep -q '^NAME' <<<"$out" && grep -q 'vorn - ' <<<"$out" && grep -q '^EXIT STATUS' <<<"$out"
}
check "docs/vorn.1 renders clean (UTF-8)" renders_clean "$source_dir/docs/vorn.1" C.UTF-8
check "docs/vorn.1 renders clean (ASCII)" renders_clean "$source_dir/docs/vorn.1" C

# --- Install ----------------------------------------------------------------------

installed=0
remove_package() {
  if ((installed)); then
    dpkg -r vorn >/dev/null 2>&1 || true
    installed=0
  fi
}
trap 'remove_package; cleanup_scratch' EXIT

# The directories that the package would add to the system, to see them go.
new_dirs=()
while read -r _ _ path; do
  [[ $path == . ]] && continue
  [[ -d ${path#.} ]] || new_dirs+=("${path#.}")
done < <(awk '$1 ~ /^d/' <<<"$listing")

install_ok() { dpkg -i "$deb" >"$scratch/dpkg-i.log" 2>&1 || { cat "$scratch/dpkg-i.log"; return 1; }; }
check "dpkg -i installs the package" install_ok
installed=1
check "dpkg reports it installed" \
  test "$(dpkg-query -W -f='${Status}' vorn 2>/dev/null)" = "install ok installed"
hash -r
check "vorn is on PATH as /usr/bin/vorn" test "$(command -v vorn)" = /usr/bin/vorn
owned_ok() {
  local list f
  list=$(dpkg -L vorn)
  for f in "${installed_files[@]}"; do grep -qx "$f" <<<"$list" || return 1; done
}
check "dpkg -L lists every file" owned_ok
check "man -w vorn finds the installed page" \
  test "$(man -w vorn 2>/dev/null)" = /usr/share/man/man1/vorn.1.gz
check "installed page renders clean (UTF-8)" renders_clean /usr/share/man/man1/vorn.1.gz C.UTF-8
check "installed page renders clean (ASCII)" renders_clean /usr/share/man/man1/vorn.1.gz C
by_name_ok() { man vorn 2>/dev/null | grep -q '^SYNOPSIS'; }
check "man vorn shows the page" by_name_ok

# The installed binary runs: without a terminal it says so and ends with 1.
no_terminal_ok() {
  local status=0
  setsid -w vorn some-file </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  [[ $status -eq 1 ]] && grep -q 'no terminal' "$scratch/err" && [[ ! -s $scratch/out ]]
}
check "vorn without a terminal reports it and ends with 1" no_terminal_ok

# On a terminal (script(1) gives it a pseudo-terminal): a missing file is
# reported with its name and the run ends with 0.
not_found_ok() {
  local status=0
  (cd "$scratch" && timeout 20 script -qec "vorn no-such-file.txt" /dev/null \
    </dev/null >"$scratch/out" 2>&1) || status=$?
  [[ $status -eq 0 ]] && grep -aq ' file no-such-file.txt not found ' "$scratch/out"
}
check "vorn on a terminal reports a missing file by name, status 0" not_found_ok

# A sample is shown in the frame, PgDn twice reaches its last page, and Esc
# leaves with 0; the leftovers after its Ctrl-Z never reach the screen. Only
# changed cells are sent, so later pages are checked by their glyphs (e, N
# with accents, light shade, face), which the frame does not use.
views_sample_ok() {
  local status=0
  cp "$source_dir/samples/boxes.txt" "$scratch/boxes.txt"
  (cd "$scratch" && {
    sleep 2
    printf '\033[6~'
    sleep 1
    printf '\033[6~'
    sleep 1
    printf '\033'
    sleep 2
  } | timeout 30 script -qec "vorn boxes.txt" /dev/null >"$scratch/out" 2>&1) || status=$?
  [[ $status -eq 0 ]] &&
    grep -aq 'VORN VIEWER' "$scratch/out" &&
    grep -aq '\[ boxes.txt \]' "$scratch/out" &&
    grep -aq 'Code page 437 on a UTF-8 terminal' "$scratch/out" &&
    grep -aq $'\xc3\xa9' "$scratch/out" &&
    grep -aq $'\xc3\x91' "$scratch/out" &&
    grep -aq $'\xe2\x96\x91' "$scratch/out" &&
    grep -aq $'\xe2\x98\xba' "$scratch/out" &&
    ! grep -aq 'must not show' "$scratch/out"
}
check "vorn shows samples/boxes.txt, pages to its end (not past Ctrl-Z), Esc ends with 0" views_sample_ok

# --- Remove -----------------------------------------------------------------------

remove_ok() { dpkg -r vorn >"$scratch/dpkg-r.log" 2>&1 || { cat "$scratch/dpkg-r.log"; return 1; }; }
check "dpkg -r removes the package" remove_ok
installed=0
gone_from_dpkg() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' vorn 2>/dev/null) || return 0
  [[ $status == not-installed ]]
}
check "dpkg no longer knows the package" gone_from_dpkg
files_gone() {
  local f ok=0
  for f in "${installed_files[@]}" "${new_dirs[@]}"; do
    [[ ! -e $f ]] || { say "  $f remains"; ok=1; }
  done
  return $ok
}
check "no file or directory of the package remains" files_gone
hash -r
check "vorn is no longer on PATH" test -z "$(command -v vorn || true)"
check "man -w vorn no longer finds a page" test -z "$(man -w vorn 2>/dev/null || true)"

# --- The RPM package ----------------------------------------------------------------

# Built as make rpm builds it: rpmbuild compiles the program and the unit
# tests again from a tarball of the sources and runs them in %check.
rpm_dir=$build_dir/rpm
rpm_log=$scratch/rpmbuild.log
bash "$source_dir/packaging/rpm/build.sh" "$rpm_dir" >"$rpm_log" 2>&1 ||
  { cat "$rpm_log" >&2; die "failed: packaging/rpm/build.sh $rpm_dir"; }
rpm_arch=$(rpm --eval '%{_arch}')
shopt -s nullglob
rpms=("$rpm_dir"/RPMS/"$rpm_arch"/vorn-*.rpm)
srpms=("$rpm_dir"/SRPMS/vorn-*.src.rpm)
shopt -u nullglob
[[ ${#rpms[@]} -eq 1 && ${#srpms[@]} -eq 1 ]] ||
  die "expected one vorn RPM and one source RPM in $rpm_dir, found ${#rpms[@]} and ${#srpms[@]}"
rpm_file=${rpms[0]}
srpm_file=${srpms[0]}
say "package: $rpm_file"
say "package: $srpm_file"

# rpm on Debian warns on standard error that alien is the tool for this
# system; the queries below are of these two files alone.
tag() { rpm -qp --qf "%{$1}" "$rpm_file" 2>/dev/null; }
check "%check ran the unit tests, and all passed" \
  grep -Eq '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$rpm_log"
check "RPM name is vorn" test "$(tag NAME)" = vorn
check "RPM version is the project's ($project_version)" test "$(tag VERSION)" = "$project_version"
check "RPM architecture is rpm's ($rpm_arch)" test "$(tag ARCH)" = "$rpm_arch"
check "RPM licence is MIT" test "$(tag LICENSE)" = MIT
check "RPM file is named vorn-VERSION-RELEASE.ARCH.rpm" \
  test "$(basename "$rpm_file")" = "vorn-$project_version-$(tag RELEASE).$rpm_arch.rpm"
# The same summary (with a capital) and the same description as the .deb's.
same_description() {
  local summary deb_summary
  summary=$(tag SUMMARY)
  deb_summary=$(field Description | head -n1)
  [[ ${summary,} == "$deb_summary" && $summary == [[:upper:]]* ]] ||
    { say "  RPM: $summary"; say "  deb: $deb_summary"; return 1; }
  [[ $(tag DESCRIPTION) == "$(field Description | sed '1d;s/^ //')" ]] ||
    { say "  the RPM's description is not the .deb's"; return 1; }
}
check "RPM summary and description are the .deb's" same_description
# Only the C library: the C++ runtime is linked into the binary.
requires_libc_alone() {
  local others
  others=$(rpm -qp --requires "$rpm_file" 2>/dev/null |
    grep -Ev '^(libc\.so\.6|ld-linux[^ ()]*\.so\.[0-9]+)(\(\)|\([A-Z_0-9.]+\))\(64bit\)$|^rtld\(GNU_HASH\)$|^rpmlib\(' || true)
  [[ -z $others ]] || { say "  also requires: $others"; return 1; }
}
check "RPM requires the C library alone" requires_libc_alone

# One line per file: mode, owner/group, path (a link's target after it).
rpm_listing=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES} %{FILELINKTOS}\n]' \
  "$rpm_file" 2>/dev/null | sed 's/ $//')
rpm_files_ok() {
  # rpm adds a link named after the binary's build ID, under /usr/lib/.build-id.
  local expected actual
  expected=$(printf '%s\n' \
    '-rwxr-xr-x root/root /usr/bin/vorn' \
    'drwxr-xr-x root/root /usr/lib/.build-id' \
    'drwxr-xr-x root/root /usr/lib/.build-id/XX' \
    'lrwxrwxrwx root/root /usr/lib/.build-id/XX/ID ../../../../usr/bin/vorn' \
    'drwxr-xr-x root/root /usr/share/doc/vorn' \
    '-rw-r--r-- root/root /usr/share/doc/vorn/README.md' \
    'drwxr-xr-x root/root /usr/share/licenses/vorn' \
    '-rw-r--r-- root/root /usr/share/licenses/vorn/LICENSE' \
    '-rw-r--r-- root/root /usr/share/man/man1/vorn.1.gz')
  actual=$(sed -E 's|/\.build-id/[0-9a-f]{2}|/.build-id/XX|; s|/XX/[0-9a-f]{38}|/XX/ID|' <<<"$rpm_listing" |
    LC_ALL=C sort -k3,3)
  [[ $actual == "$expected" ]] || { diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /'; return 1; }
}
check "RPM holds vorn, its manual page, README.md and LICENSE, with their modes" rpm_files_ok
check "RPM marks LICENSE as the licence" \
  test "$(rpm -qp --licensefiles "$rpm_file" 2>/dev/null)" = /usr/share/licenses/vorn/LICENSE

mkdir "$scratch/rpm-files"
(cd "$scratch/rpm-files" && rpm2cpio "$rpm_file" | cpio -idm --quiet)
check "RPM's manual page is docs/vorn.1" page_matches_source "$scratch/rpm-files/usr/share/man/man1/vorn.1.gz"
check "RPM's manual page is gzipped without name or time stamp" \
  gzip_reproducible "$scratch/rpm-files/usr/share/man/man1/vorn.1.gz"
check "RPM's LICENSE is LICENSE" cmp -s "$scratch/rpm-files/usr/share/licenses/vorn/LICENSE" "$source_dir/LICENSE"
check "RPM's binary is stripped" binary_stripped "$scratch/rpm-files/usr/bin/vorn"

# %changelog: a heading line for each of CHANGELOG.md's versions, its date
# as rpm writes it and the release after the version, and every item line
# of CHANGELOG.md as it stands.
rpm_changelog_ok() {
  local changelog expected_headings version day
  changelog=$(rpm -qp --changelog "$rpm_file" 2>/dev/null)
  expected_headings=$(sed -n 's/^## \([^ ]*\) - \([0-9-]*\)$/\1 \2/p' "$source_dir/CHANGELOG.md" |
    while read -r version day; do
      printf '* %s vorn developers <maintainers@vorn.invalid> - %s-1\n' \
        "$(LC_ALL=C date -u -d "$day" '+%a %b %d %Y')" "$version"
    done)
  [[ $(grep '^\* ' <<<"$changelog") == "$expected_headings" ]] ||
    { say "  headings: $(grep '^\* ' <<<"$changelog" | head -n1) ..."; return 1; }
  [[ $(grep -Ev '^(\* |$)' <<<"$changelog") == "$(sed '1,/^## /d' "$source_dir/CHANGELOG.md" | grep -Ev '^(## |$)')" ]] ||
    { say "  the items are not CHANGELOG.md's"; return 1; }
  [[ $(grep -m1 '^\* ' <<<"$changelog") == *" - $project_version-$(tag RELEASE)" ]]
}
check "RPM's changelog is CHANGELOG.md's, newest first at the package's version" rpm_changelog_ok

source_rpm_ok() {
  local list tarball=vorn-$project_version.tar.gz members
  list=$(rpm -qlp "$srpm_file" 2>/dev/null)
  [[ $list == "$(printf '%s\n' "$tarball" vorn.spec)" ]] || { say "  holds: $list"; return 1; }
  (cd "$scratch" && rpm2cpio "$srpm_file" | cpio -idm --quiet "$tarball")
  members=$(tar -tzf "$scratch/$tarball")
  [[ $(cut -d/ -f1 <<<"$members" | sort -u) == "vorn-$project_version" ]] ||
    { say "  the tarball does not unpack to vorn-$project_version/ alone"; return 1; }
  grep -qx "vorn-$project_version/packaging/rpm/vorn.rpm.in" <<<"$members" &&
    ! grep -Eq '/build/|/\.git(/|$)' <<<"$members"
}
check "source RPM holds the build file and the sources' tarball, without build trees or .git" source_rpm_ok

# Debian's rpmlint, with the project's settings: every message it leaves is
# an error or a warning, and the check fails on any.
rpmlint_clean() {
  rpmlint -c "$source_dir/packaging/rpm/rpmlint.toml" "$rpm_file" "$srpm_file" >"$scratch/rpmlint" 2>&1 || true
  sed -n '/^vorn/p;/packages and .* checked/p' "$scratch/rpmlint" | sed 's/^ */  /'
  grep -Eq ' 0 errors, 0 warnings' "$scratch/rpmlint"
}
check "rpmlint finds no error and no warning" rpmlint_clean

# Installed into a root of its own (an RPM system's database, here empty,
# so --nodeps): its files land there and verify, the binary runs, and
# rpm -e leaves only the database behind.
rpm_root=$scratch/rpm-root
in_root() { rpm --root "$rpm_root" --dbpath /var/lib/rpm "$@" 2>/dev/null; }
mkdir "$rpm_root"
in_root --initdb
rpm_installs() { in_root -i --nodeps "$rpm_file" && in_root -q vorn >/dev/null; }
check "rpm -i into a scratch root installs it" rpm_installs
rpm_installed_files() {
  local expected on_disk
  expected=$(awk '$1 !~ /^d/ { print $3 }' <<<"$rpm_listing" | LC_ALL=C sort)
  on_disk=$(cd "$rpm_root" && find usr \( -type f -o -type l \) | sed 's|^|/|' | LC_ALL=C sort)
  [[ $on_disk == "$expected" ]] || { diff <(echo "$expected") <(echo "$on_disk") | sed 's/^/  /'; return 1; }
  in_root -V --nodeps vorn
}
check "its files are those of the package, and rpm -V verifies them" rpm_installed_files
rpm_binary_runs() {
  local status=0
  setsid -w "$rpm_root/usr/bin/vorn" some-file </dev/null >/dev/null 2>"$scratch/err" || status=$?
  [[ $status -eq 1 ]] && grep -q 'no terminal' "$scratch/err"
}
check "the installed vorn runs (without a terminal it reports it, status 1)" rpm_binary_runs
rpm_erases() {
  local left
  in_root -e vorn || return 1
  ! in_root -q vorn >/dev/null || return 1
  left=$(cd "$rpm_root" && find . \( -type f -o -type l \) ! -path './var/lib/rpm/*')
  [[ -z $left ]] || { say "  left behind: $left"; return 1; }
  [[ -z $(cd "$rpm_root" && find . -path '*/vorn*' -o -path '*/.build-id*') ]]
}
check "rpm -e removes every file and directory of the package" rpm_erases

say "packaging: $passed passed, $failed failed"
((failed == 0))
