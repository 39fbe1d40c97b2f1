#!/bin/sh
# Makes sure this machine has what the build needs, before `make demo` or
# `make test` builds anything.
#
#   tools/setup-deps.sh build   compiler, CMake, make, pkg-config and the
#                               libblkid, libmount, utf8proc and libcrypto
#                               (OpenSSL) headers
#   tools/setup-deps.sh test    the same and GoogleTest; the tools some
#                               tests use (strace, clang with libFuzzer,
#                               clang-format, mkfs.ext2, mksquashfs, man,
#                               lintian, the user-mode kernel, mkfs.vfat,
#                               mtools, setfacl) are installed too, or named
#                               when missing: those checks skip without them
#
# Run as root, it installs what is missing with apt-get. Run as anyone
# else, it stops and names the apt-get line that would do it.
set -eu

mode=${1:-build}
case $mode in
  build|test) ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

have() { command -v "$1" >/dev/null 2>&1; }
# Programs kept in sbin are often outside a user's PATH.
have_sbin() { have "$1" || [ -x "/usr/sbin/$1" ] || [ -x "/sbin/$1" ]; }
have_pc() { have pkg-config && pkg-config --exists "$1"; }

need=""
add() { need="$need $1"; }

have "${CXX:-g++}" || add g++
have cmake || add cmake
have make || add make
have pkg-config || add pkg-config
have_pc blkid || add libblkid-dev
have_pc mount || add libmount-dev
have_pc libutf8proc || add libutf8proc-dev
have_pc libcrypto || add libssl-dev
if [ "$mode" = test ]; then
  have_pc gtest || [ -f /usr/include/gtest/gtest.h ] || add libgtest-dev
fi

# Test tools: wanted, not required.
want=""
if [ "$mode" = test ]; then
  have strace || want="$want strace"
  if ! have clang; then
    want="$want clang libclang-rt-dev"
  else
    runtime=$(clang --print-runtime-dir 2>/dev/null || true)
    if ! ls "$runtime"/libclang_rt.fuzzer*.a >/dev/null 2>&1 &&
       ! ls "$(dirname "$runtime")"/*/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
      want="$want libclang-rt-dev"
    fi
  fi
  have clang-format || want="$want clang-format"
  have_sbin mkfs.ext2 || want="$want e2fsprogs"
  have_sbin mksquashfs || want="$want squashfs-tools"
  have man || want="$want man-db"
  have lintian || want="$want lintian"
  have linux.uml || want="$want user-mode-linux"
  have_sbin mkfs.vfat || want="$want dosfstools"
  have mcopy || want="$want mtools"
  have setfacl || want="$want acl"
fi

[ -z "$need$want" ] && exit 0

if [ "$(id -u)" = 0 ] && have apt-get; then
  echo "Installing:$need$want"
  export DEBIAN_FRONTEND=noninteractive
  if apt-get update && apt-get install -y $need $want; then exit 0; fi
  # The wanted tools may not all be found: the required packages alone
  # are enough to build and test.
  if [ -z "$need" ] || apt-get install -y $need; then exit 0; fi
  echo "Could not install:$need" >&2
  exit 1
fi

if [ -n "$need" ]; then
  echo "Missing for the build:$need" >&2
  echo "Install them (as root) with:" >&2
  echo "  apt-get install -y$need$want" >&2
  exit 1
fi
echo "Some tests will be skipped; to run them all, install (as root):" >&2
echo "  apt-get install -y$want" >&2
exit 0
