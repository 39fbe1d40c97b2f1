#!/bin/sh
# Builds the catalogue fuzz target with clang in its own build folder and
# runs it for the given seconds from the committed seed catalogues; new
# inputs it finds are kept in the build folder for the next run. Without
# clang or its libFuzzer runtime it says so and does nothing.
set -eu
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

compiler=${FUZZ_CXX:-clang++}
if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "fuzz: skipped, $compiler is not installed"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' > "$probe/probe.cpp"
if ! "$compiler" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log"; then
  echo "fuzz: skipped, $compiler cannot link with libFuzzer: $(head -n 1 "$probe/log")"
  exit 0
fi

cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARV_TESTS=OFF -DQUARV_FUZZ=ON >/dev/null
cmake --build "$build" --target catalogue_fuzz -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p "$build/corpus"
echo "fuzz: catalogue merges for $seconds s"
"$build/catalogue_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  "$build/corpus" "$here/corpus"
