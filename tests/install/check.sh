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
  gzip -dc "$work/prefix/share/man/man1/quarv.1.gz" 2>/dev/null | cmp -s "$build/quarv.1" - ||
    fail "share/man/man1/quarv.1.gz not installed"
  grep -q '^\.TH QUARV 1 "" "quarv 03"' "$build/quarv.1" || fail "the manual page does not name version 03"
  [ -s "$work/prefix/share/doc/quarv/copyright" ] || fail "share/doc/quarv/copyright not installed"
  gzip -dc "$work/prefix/share/doc/quarv/changelog.gz" | head -n 1 | grep -q '^quarv (03) ' ||
    fail "share/doc/quarv/changelog.gz does not begin with version 03"
  [ "$("$work/prefix/bin/quarv" --version)" = "quarv 03" ] || fail "installed quarv does not run"
  "$work/prefix/bin/quarv" --help | grep -q "man quarv" || fail "--help does not name the manual"
  ;;
manual)
  command -v man >/dev/null 2>&1 || skip "man is not installed"
  MANWIDTH=80 man --warnings -l "$build/quarv.1" >"$work/page" 2>"$work/errors" ||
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
  grep -q '\./usr/share/man/man1/quarv\.1\.gz$' "$work/contents" || fail "no quarv(1) in the package"
  [ "$(dpkg-deb -f "$deb" Package)" = quarv ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = 03 ] || fail "package version"
  # Lintian finds nothing but the maintainer's address: the project has
  # no mail address of its own.
  command -v lintian >/dev/null 2>&1 || skip "lintian is not installed (the package's contents are right)"
  lintian "$deb" 2>/dev/null | grep -v ': bogus-mail-host' >"$work/lintian" || true
  [ ! -s "$work/lintian" ] || fail "lintian: $(cat "$work/lintian")"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
