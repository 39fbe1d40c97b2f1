#!/usr/bin/env bash
# Benchmark: whole runs of QUARV, side by side with the least the machine
# needs for the same work (copying the catalogue with dd and a sync, listing
# the disk with find), medians of several runs on a warm cache. Prints the
# times, their ratios and peak memory; nothing here passes or fails.
#
#   bench/run.sh QUARV WORKDIR      (make bench: build/release/quarv build/bench)
#
# Its inputs are made in WORKDIR, the same on every machine, and kept there
# until the tool that makes them changes. BENCH_RUNS sets the number of
# timed runs (11: on a shared machine single runs move by a third), after
# one run that only warms the cache.
set -eu
export LC_ALL=C TZ=UTC

if [ $# -ne 2 ]; then
  echo "usage: $0 QUARV WORKDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
quarv=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
work=$(cd "$2" && pwd)
runs=${BENCH_RUNS:-11}
big_lines=1600000
small_lines=10000
disks=400
walk_files=65534
walk_folders=1601          # the root and 1,600 folders
update_files=1000
[ -x "$quarv" ] || { echo "no program at $quarv (make all builds it)" >&2; exit 2; }

# ---- tools: a timer that also reads the peak RSS, and the input maker ----
cxx=${CXX:-c++}
mkdir -p "$work/tools"
for tool in measure make_inputs; do
  if [ ! -x "$work/tools/$tool" ] || [ "$here/$tool.cpp" -nt "$work/tools/$tool" ]; then
    "$cxx" -std=c++20 -O2 -o "$work/tools/$tool" "$here/$tool.cpp"
  fi
done
measure=$work/tools/measure
make_inputs=$work/tools/make_inputs

# ---- inputs, made afresh only when their maker changed ----
inputs=$work/inputs
stamp="$(cksum < "$here/make_inputs.cpp") $big_lines $small_lines $disks $walk_files $walk_folders $update_files"
if [ "$(cat "$inputs/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "making the inputs in $inputs ..."
  rm -rf "$inputs"
  mkdir -p "$inputs"
  "$make_inputs" disk "$inputs/walk" $walk_files $walk_folders WALK
  "$make_inputs" disk "$inputs/update" $update_files 40 NEWDISK
  "$make_inputs" chain "$inputs/deep1000" 1000 DEEP
  "$make_inputs" chain "$inputs/deep4000" 4000 DEEP
  "$make_inputs" catalogue "$inputs/big.cat" $big_lines $disks
  "$make_inputs" catalogue "$inputs/small.cat" $small_lines $disks
  "$make_inputs" catalogue "$inputs/empty.cat" 0 0
  echo "$stamp" > "$inputs/stamp"
fi

# ---- one timed run; leaves "seconds kilobytes" in $result ----
result=$work/result
scratch=$work/runs
mkdir -p "$scratch"
last_status=0

# What earlier runs left to be written goes to the disk before a timed
# run, so that no run pays for another's output.
settle() { sync; }

# run_quarv NAME DISK CATALOGUE: catalogues DISK (keys: Space, then Esc)
# into a copy of CATALOGUE in a home folder of its own, so C: holds it. The
# copy is a hard link: QUARV never writes the file it reads, it renames a
# new one over it.
run_quarv() {
  local home=$scratch/$1
  rm -rf "$home"
  mkdir -p "$home"
  ln "$3" "$home/quarv.cat" 2>/dev/null || cp "$3" "$home/quarv.cat"
  settle
  last_status=0
  (cd "$scratch" && HOME=$home "$measure" "$result" --keys $' \033' -- "$quarv" --drive "A=$2" \
     > "$scratch/$1.console" 2> "$scratch/$1.err") || last_status=$?
}

run_dd() {
  rm -f "$scratch/copy"
  settle
  "$measure" "$result" -- dd if="$1" of="$scratch/copy" bs=1M conv=fsync 2> /dev/null
}

run_find() {
  settle
  "$measure" "$result" -- find "$1" -printf '%s %T@ %p\n' > "$scratch/find.out"
}

# ---- the work: name, how QUARV runs, how the floor runs ----
names=(update_big update_small walk deep1000 deep4000)
declare -A quarv_times floor_times quarv_rss statuses
for name in "${names[@]}"; do quarv_times[$name]=""; floor_times[$name]=""; quarv_rss[$name]=""; done

one_round() {
  local name keep=$1
  for name in "${names[@]}"; do
    case $name in
      update_big)   run_quarv $name "$inputs/update" "$inputs/big.cat" ;;
      update_small) run_quarv $name "$inputs/update" "$inputs/small.cat" ;;
      walk)         run_quarv $name "$inputs/walk" "$inputs/empty.cat" ;;
      deep*)        run_quarv $name "$inputs/$name" "$inputs/empty.cat" ;;
    esac
    read -r seconds kilobytes < "$result"
    statuses[$name]=$last_status
    if [ "$keep" = yes ]; then
      quarv_times[$name]+="$seconds "
      quarv_rss[$name]+="$kilobytes "
    fi
    case $name in
      update_big)   run_dd "$inputs/big.cat" ;;
      update_small) run_dd "$inputs/small.cat" ;;
      walk)         run_find "$inputs/walk" ;;
      deep*)        run_find "$inputs/$name" ;;
    esac
    read -r seconds kilobytes < "$result"
    [ "$keep" = yes ] && floor_times[$name]+="$seconds "
  done
  return 0
}

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { printf '%s\n' $1 | sort -g | tail -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
megabytes() { awk -v k="$1" 'BEGIN { m = k / 1024; if (m < 0.05 && m > -0.05) m = 0; printf "%.1f MB", m }'; }
# File lines of a catalogue: those after the bar line.
file_lines() { awk 'found { n++ } /^\|----------\|/ { found = 1 } END { print n + 0 }' "$1"; }

echo "warming up ..."
one_round no
for ((i = 1; i <= runs; i++)); do
  echo "run $i of $runs ..."
  one_round yes
done

declare -A q f
for name in "${names[@]}"; do
  q[$name]=$(median "${quarv_times[$name]}")
  f[$name]=$(median "${floor_times[$name]}")
done
big_bytes=$(wc -c < "$inputs/big.cat")

echo
echo "QUARV benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores (nproc), $(uname -sr)"
echo "medians of $runs runs after a warm-up, warm cache; quarv: $quarv"
echo
printf '%-46s %9s  %-26s %7s  %s\n' "work" "quarv" "floor" "ratio" "target"
row() {  # name label floor-name target
  printf '%-46s %7.3f s  %-16s %7.3f s %7s  %s\n' "$2" "${q[$1]}" "$3" "${f[$1]}" \
    "$(ratio "${q[$1]}" "${f[$1]}")" "$4"
}
row update_big "update: 1,000 files into 1,600,000 lines" "dd conv=fsync" "at most 1.25x"
row update_small "update: 1,000 files into 10,000 lines" "dd conv=fsync" ""
row walk "walk: 65,534 files in 1,600 folders" "find -printf" "at most 1.00x"
row deep1000 "deep: chain of 1,000 folders" "find -printf" ""
row deep4000 "deep: chain of 4,000 folders" "find -printf" "at most 2.00x"
printf '%-46s %9s  %-26s %7s  %s\n' "deep: 4,000 levels against 1,000 (quarv)" "" "" \
  "$(ratio "${q[deep4000]}" "${q[deep1000]}")" "at most 6.00x"
echo
big_rss=$(largest "${quarv_rss[update_big]}")
small_rss=$(largest "${quarv_rss[update_small]}")
printf '%-46s %s\n' "peak RSS, update into 1,600,000 lines" "$(megabytes "$big_rss")"
printf '%-46s %s\n' "peak RSS, update into 10,000 lines" "$(megabytes "$small_rss")"
printf '%-46s %s  (target: at most 10 MB)\n' "  difference" "$(megabytes $((big_rss - small_rss)))"
printf '%-46s %s  (target: at most 24 MB)\n' "peak RSS, walk of 65,534 files" \
  "$(megabytes "$(largest "${quarv_rss[walk]}")")"
printf '%-46s %s\n' "peak RSS, chain of 4,000 folders" "$(megabytes "$(largest "${quarv_rss[deep4000]}")")"
echo
echo "big catalogue: $big_bytes bytes; what the last runs left:"
for name in "${names[@]}"; do
  console=$scratch/$name.console
  printf '  %-13s exit %s, %s file lines, %s added, %s skipped directories\n' "$name" "${statuses[$name]}" \
    "$(file_lines "$scratch/$name/quarv.cat")" "$(grep -c '^Add: ' "$console" || true)" \
    "$(grep -c 'Skipped directory' "$console" || true)"
done
echo
echo "every run, seconds (quarv | floor):"
for name in "${names[@]}"; do
  printf '  %-13s %s| %s\n' "$name" "${quarv_times[$name]}" "${floor_times[$name]}"
done
