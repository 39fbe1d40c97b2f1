#!/bin/sh
# What `make install` and `make package` deliver, from a built tree:
#   check.sh install|manual|package BUILD_DIR SOURCE_DIR
# Exit status 77 means skipped, with the reason printed.
set -eu
check=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

case $check in
install)
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  [ -x "$work/prefix/bin/quarv" ] || fail "bin/quarv not installed"
  cmp -s "$source/doc/quarv.1" "$work/prefix/share/man/man1/quarv.1" ||
    fail "share/man/man1/quarv.1 not installed"
  [ "$("$work/prefix/bin/quarv" --version)" = "quarv 03" ] || fail "installed quarv does not run"
  "$work/prefix/bin/quarv" --help | grep -q "man quarv" || fail "--help does not name the manual"
  ;;
manual)
  command -v man >/dev/null 2>&1 || skip "man is not installed"
  MANWIDTH=80 man --warnings -l "$source/doc/quarv.1" >"$work/page" 2>"$work/errors" ||
    fail "man cannot render the page: $(cat "$work/errors")"
  [ ! -s "$work/errors" ] || fail "the page has faults: $(cat "$work/errors")"
  for section in NAME SYNOPSIS ARGUMENTS "HOST OPTIONS" KEYS LABELS "CATALOGUE FORMAT" FILES \
                 "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" "$work/page" || fail "section $section missing"
  done
  ;;
package)
  command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed"
  (cd "$build" && cpack -G DEB -B "$work/out" >"$work/log" 2>&1) || { cat "$work/log"; fail "cpack failed"; }
  deb=$(ls "$work"/out/*.deb)
  dpkg-deb -c "$deb" >"$work/contents"
  grep -q '\./usr/bin/quarv$' "$work/contents" || fail "no /usr/bin/quarv in the package"
  grep -q '\./usr/share/man/man1/quarv\.1$' "$work/contents" || fail "no quarv(1) in the package"
  [ "$(dpkg-deb -f "$deb" Package)" = quarv ] || fail "package name"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
