#!/usr/bin/env bash
# Installs a build tree to a prefix, and removes what such an install wrote.
#
#   bash tools/install.sh install   BUILD_DIR PREFIX     (make install)
#   bash tools/install.sh uninstall BUILD_DIR PREFIX     (make uninstall)
#
# DESTDIR, when set, is put in front of every path, as cmake --install does.
# Each install records what it writes, the files and the directories it
# creates, in BUILD_DIR/install-manifests/, one record for each place it
# installs to; uninstall removes exactly those for the same DESTDIR and
# PREFIX and then the record. A directory that held something before the
# install is never removed, nor one that holds something else afterwards.
set -euo pipefail

usage() {
  echo "usage: tools/install.sh install|uninstall BUILD_DIR PREFIX" >&2
  exit 2
}
[[ $# -eq 3 ]] || usage
action=$1
build=$2
prefix=$3
case $prefix in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac
destdir=${DESTDIR:-}
[[ -z $destdir || $destdir == /* ]] || destdir=$PWD/$destdir
destdir=${destdir%/}

# Where the files land, and the record's name for that place.
where=$(realpath -m -s "$destdir$prefix")
records=$build/install-manifests
record=$records/$(printf '%s' "$where" | sha1sum | cut -c1-16).txt

# A record holds one path a line: the files first, then the directories the
# install created, each with a trailing slash, deepest first.
install_tree() {
  [[ -f $build/cmake_install.cmake ]] || {
    echo "install: $build is not a configured build tree" >&2
    exit 1
  }
  # What the install writes, learnt from a staged install of its own.
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null

  local paths=() staged path dir
  if [[ -f $record ]]; then
    mapfile -t paths <"$record"
  fi
  while IFS= read -r -d '' staged; do
    path=$destdir${staged#"$stage"}
    paths+=("$path")
    # The directories above it that do not exist yet are the install's.
    dir=$(dirname "$path")
    while [[ ! -d $dir ]]; do
      paths+=("$dir/")
      dir=$(dirname "$dir")
    done
  done < <(find "$stage" \( -type f -o -type l \) -print0)

  # Written before the install, so a failed one can be undone as well.
  mkdir -p "$records"
  {
    printf '%s\n' "${paths[@]}" | grep -v '/$' | LC_ALL=C sort -u || true
    printf '%s\n' "${paths[@]}" | grep '/$' | LC_ALL=C sort -ru || true
  } >"$record"

  cmake --install "$build" --prefix "$prefix"
  echo "-- Recorded in $record (make uninstall removes it all)"
}

uninstall_tree() {
  [[ -f $record ]] || {
    echo "uninstall: no install to $where is recorded in $build; nothing removed" >&2
    exit 1
  }
  local path
  while IFS= read -r path; do
    if [[ $path == */ ]]; then
      path=${path%/}
      if [[ ! -d $path ]]; then
        continue
      elif rmdir "$path" 2>/dev/null; then
        echo "-- Removing: $path/"
      else
        echo "-- Keeping: $path/ (it holds more than this install wrote)"
      fi
    elif [[ -e $path || -L $path ]]; then
      rm -f "$path"
      echo "-- Removing: $path"
    fi
  done <"$record"
  rm -f "$record"
  rmdir "$records" 2>/dev/null || true
}

case $action in
  install) install_tree ;;
  uninstall) uninstall_tree ;;
  *) usage ;;
esac
