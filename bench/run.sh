#!/usr/bin/env bash
# Benchmark: whole runs of QUARV, side by side with the least the machine
# needs for the same work (copying the catalogue and its names file with dd
# and a sync, listing the disk with find) and with a parallel scanner (gdu),
# medians of several runs on a warm cache, and on a cold one for a disk
# image mounted afresh before each run. Prints the times, their ratios and
# peak memory; nothing here passes or fails.
#
#   bench/run.sh QUARV WORKDIR [COUNTING]
#                                   (make bench: build/release/quarv build/bench
#                                    build/sortwork/quarv)
#
# Its inputs are made in WORKDIR, the same on every machine, and kept there
# until the tool that makes them changes. BENCH_RUNS sets the number of
# timed runs (11: on a shared machine single runs move by a third), after
# one run that only warms the cache; BENCH_ONLY="walk flat ..." runs only
# the works named. The cold walk needs root (a loop mount); as root, gdu is
# installed with apt-get when it is missing. COUNTING, a build that tells
# its record sort's work (cmake -DQUARV_SORT_WORK=ON), gives the sort's
# visits an item on folders of 100,000 to 1,000,000 files.
set -eu
export LC_ALL=C TZ=UTC

if [ $# -ne 2 ] && [ $# -ne 3 ]; then
  echo "usage: $0 QUARV WORKDIR [COUNTING]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
quarv=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
work=$(cd "$2" && pwd)
counting=""
[ $# -eq 3 ] && counting=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
runs=${BENCH_RUNS:-11}
big_lines=1600000
huge_lines=10000000
small_lines=10000
disks=400
walk_files=65534
walk_folders=1601          # the root and 1,600 folders
update_files=1000
flat_files=1000000
# The shapes of names of the folders of a million files (make_inputs flat),
# and the sizes of the folder whose sort's work is counted.
flat_shapes=(mix mixed camera random prefix)
sort_sizes=(100000 250000 500000)
[ -x "$quarv" ] || { echo "no program at $quarv (make all builds it)" >&2; exit 2; }

# ---- tools: a timer that also reads the peak RSS, and the input maker ----
. "$here/tools.sh"

# ---- inputs, made afresh only when their maker changed ----
inputs=$work/inputs
stamp="$(cksum < "$here/make_inputs.cpp") $big_lines $huge_lines $small_lines $disks $walk_files $walk_folders $update_files"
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
  "$make_inputs" names "$inputs/big.cat" "$inputs/big.nam"
  "$make_inputs" catalogue "$inputs/huge.cat" $huge_lines $disks
  "$make_inputs" names "$inputs/huge.cat" "$inputs/huge.nam"
  "$make_inputs" flat "$inputs/flat" $flat_files FLAT
  for shape in "${flat_shapes[@]}"; do
    [ $shape = mix ] || "$make_inputs" flat "$inputs/flat_$shape" $flat_files FLAT $shape
  done
  for size in "${sort_sizes[@]}"; do
    "$make_inputs" flat "$inputs/sort$size" $size FLAT mixed
  done
  "$make_inputs" bare_chain "$inputs/deep_names" 200000 DEEP
  echo "$stamp" > "$inputs/stamp"
fi

# ---- the cold walk's disk: an ext4 image of the walk's disk (root only) ----
cold_image=$inputs/walk.ext4
cold_mount=$work/cold
cold_skip=""
if [ "$(id -u)" != 0 ]; then
  cold_skip="not root: the image cannot be mounted"
elif ! command -v mkfs.ext4 > /dev/null; then
  cold_skip="mkfs.ext4 is missing (e2fsprogs)"
else
  if [ ! -f "$cold_image" ] || [ "$inputs/stamp" -nt "$cold_image" ]; then
    rm -f "$cold_image"
    truncate -s 1G "$cold_image"
    mkfs.ext4 -q -F -N $((walk_files + walk_folders + 1000)) -d "$inputs/walk" "$cold_image" ||
      { rm -f "$cold_image"; cold_skip="mkfs.ext4 -d could not make the image"; }
  fi
  mkdir -p "$cold_mount"
  if [ -z "$cold_skip" ]; then
    if mount -o loop,ro "$cold_image" "$cold_mount" 2> /dev/null; then
      umount "$cold_mount"
    else
      cold_skip="the image cannot be mounted here (loop devices refused?)"
    fi
  fi
fi
# gdu, the parallel scanner the cold walk is held against.
gdu_skip=""
if ! command -v gdu > /dev/null && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
  echo "installing gdu ..."
  apt-get install -y gdu > /dev/null 2>&1 || true
fi
command -v gdu > /dev/null || gdu_skip="gdu is not installed (apt-get install gdu)"

# ---- one timed run; leaves "seconds kilobytes" in $result ----
result=$work/result
scratch=$work/runs
mkdir -p "$scratch"
last_status=0

# What earlier runs left to be written goes to the disk before a timed
# run, so that no run pays for another's output.
settle() { sync; }

# fresh_home NAME CATALOGUE [NAMES]: an empty home folder NAME under the
# scratch folder, holding CATALOGUE (and NAMES) as quarv.cat (quarv.nam),
# hard-linked where the file system allows, copied where not.
fresh_home() {
  local home=$scratch/$1
  rm -rf "$home"
  mkdir -p "$home"
  ln "$2" "$home/quarv.cat" 2>/dev/null || cp "$2" "$home/quarv.cat"
  if [ $# -ge 3 ]; then
    ln "$3" "$home/quarv.nam" 2>/dev/null || cp "$3" "$home/quarv.nam"
  fi
}

# run_quarv NAME DISK CATALOGUE: catalogues DISK (keys: Space, then Esc)
# into a copy of CATALOGUE in a home folder of its own, so C: holds it. The
# copy is a hard link: QUARV never writes the file it reads, it renames a
# new one over it. Options in quarv_options go first.
quarv_options=()
run_quarv() {
  fresh_home "$1" "$3"
  settle
  last_status=0
  (cd "$scratch" && HOME=$scratch/$1 "$measure" "$result" --keys $' \033' -- "$quarv" ${quarv_options[@]+"${quarv_options[@]}"} \
     --drive "A=$2" > "$scratch/$1.console" 2> "$scratch/$1.err") || last_status=$?
}

# run_quarv_again NAME DISK: the same run once more, on what the last left.
run_quarv_again() {
  settle
  last_status=0
  (cd "$scratch" && HOME=$scratch/$1 "$measure" "$result" --keys $' \033' -- "$quarv" --drive "A=$2" \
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

# run_quarv_names NAME DISK CATALOGUE NAMES: run_quarv with a names file
# beside the catalogue (linked, as the catalogue is).
run_quarv_names() {
  fresh_home "$1" "$3" "$4"
  settle
  last_status=0
  (cd "$scratch" && HOME=$scratch/$1 "$measure" "$result" --keys $' \033' -- "$quarv" --drive "A=$2" \
     > "$scratch/$1.console" 2> "$scratch/$1.err") || last_status=$?
}

# Both files copied and synced, one after the other.
run_dd_both() {
  rm -f "$scratch/copy" "$scratch/copy2"
  settle
  "$measure" "$result" -- sh -c 'dd if="$1" of="$2" bs=1M conv=fsync 2> /dev/null &&
    dd if="$3" of="$4" bs=1M conv=fsync 2> /dev/null' sh "$1" "$scratch/copy" "$2" "$scratch/copy2"
}

# run_quarv_reads NAME ARG...: QUARV asked for the whole catalogue (--find,
# --disks, --duplicates, --remove) on the big catalogue and its names file
# (the huge ones, when reads_of is huge), linked into a home folder of its
# own (--remove renames a new catalogue over its link, leaving the inputs as
# they are).
reads_of=big
run_quarv_reads() {
  local name=$1
  shift
  fresh_home "$name" "$inputs/$reads_of.cat" "$inputs/$reads_of.nam"
  settle
  last_status=0
  (cd "$scratch" && HOME=$scratch/$name "$measure" "$result" -- "$quarv" "$@" \
     > "$scratch/$name.console" 2> "$scratch/$name.err") || last_status=$?
}

# The floor of those: one pass of grep over both files, counting lines.
run_grep_both() {
  settle
  "$measure" "$result" -- env LC_ALL=C grep -c repo "$inputs/$reads_of.cat" "$inputs/$reads_of.nam" \
    > "$scratch/grep.out" || true
}

# The cold walk: the image mounted afresh before each run, so that the
# filesystem's inodes and directories are read again (the image file's own
# pages may stay in the host's cache).
cold_mount_afresh() {
  mountpoint -q "$cold_mount" && umount "$cold_mount"
  mount -o loop,ro "$cold_image" "$cold_mount"
}
cold_unmount() { umount "$cold_mount"; }

run_gdu() {
  settle
  "$measure" "$result" -- gdu -n -p -c "$1" > "$scratch/gdu.out"
}

# ---- the work: name, how QUARV runs, how the floor runs ----
names=(update_big update_small update_names walk flat flat_mixed flat_camera flat_random flat_prefix
       sort250000 sort500000 deep1000 deep4000 deep_names cold find find_path disks duplicates remove find_huge
       find_rare_huge duplicates_huge sort)
if [ -n "${BENCH_ONLY:-}" ]; then
  read -r -a names <<< "$BENCH_ONLY"
fi
declare -A quarv_times floor_times second_times quarv_rss statuses
for name in "${names[@]}"; do
  quarv_times[$name]=""; floor_times[$name]=""; second_times[$name]=""; quarv_rss[$name]=""
done
# The works that run, and of the cold walk why not.
runs_work() {
  local name
  for name in "${names[@]}"; do [ "$name" = "$1" ] && { [ "$1" != cold ] || [ -z "$cold_skip" ]; } && return 0; done
  return 1
}

one_round() {
  local name keep=$1
  for name in "${names[@]}"; do
    runs_work $name || continue
    [ $name = sort ] && continue  # counted once, below
    [ $name = cold ] && cold_mount_afresh
    case $name in
      update_big)   run_quarv $name "$inputs/update" "$inputs/big.cat" ;;
      update_small) run_quarv $name "$inputs/update" "$inputs/small.cat" ;;
      update_names) run_quarv_names $name "$inputs/update" "$inputs/big.cat" "$inputs/big.nam" ;;
      walk)         run_quarv $name "$inputs/$name" "$inputs/empty.cat" ;;
      # (a record table for a million files: the largest memory figure)
      flat*|sort[0-9]*) quarv_options=(--memory=4294967295)
                    run_quarv $name "$inputs/$name" "$inputs/empty.cat"
                    quarv_options=() ;;
      # (its first catalogue, the floor, then the update it is held against)
      deep_names)   run_quarv $name "$inputs/$name" "$inputs/empty.cat"
                    read -r first_seconds kilobytes < "$result"
                    run_quarv_again $name "$inputs/$name" ;;
      deep*)        run_quarv $name "$inputs/$name" "$inputs/empty.cat" ;;
      cold)         run_quarv $name "$cold_mount" "$inputs/empty.cat" ;;
      find)         run_quarv_reads $name --find 'repo*' ;;
      find_path)    run_quarv_reads $name --find '/bin/*/data*' ;;
      disks)        run_quarv_reads $name --disks ;;
      duplicates)   run_quarv_reads $name --duplicates ;;
      remove)       run_quarv_reads $name --remove backup108 ;;
      find_huge)    reads_of=huge; run_quarv_reads $name --find 'repo*'; reads_of=big ;;
      find_rare_huge) reads_of=huge; run_quarv_reads $name --find 'invo8dfx*'; reads_of=big ;;
      duplicates_huge) reads_of=huge; run_quarv_reads $name --duplicates; reads_of=big ;;
    esac
    read -r seconds kilobytes < "$result"
    statuses[$name]=$last_status
    if [ "$keep" = yes ]; then
      quarv_times[$name]+="$seconds "
      quarv_rss[$name]+="$kilobytes "
    fi
    [ $name = cold ] && cold_mount_afresh
    case $name in
      update_big)   run_dd "$inputs/big.cat" ;;
      update_small) run_dd "$inputs/small.cat" ;;
      update_names) run_dd_both "$inputs/big.cat" "$inputs/big.nam" ;;
      walk|flat*|sort[0-9]*) run_find "$inputs/$name" ;;
      deep_names)   echo "$first_seconds 0" > "$result" ;;
      deep*)        run_find "$inputs/$name" ;;
      cold)         run_find "$cold_mount" ;;
      *_huge)       reads_of=huge; run_grep_both; reads_of=big ;;
      find*|disks|duplicates|remove) run_grep_both ;;
    esac
    read -r seconds kilobytes < "$result"
    [ "$keep" = yes ] && floor_times[$name]+="$seconds "
    if [ $name = cold ]; then
      if [ -z "$gdu_skip" ]; then
        cold_mount_afresh
        run_gdu "$cold_mount"
        read -r seconds kilobytes < "$result"
        [ "$keep" = yes ] && second_times[$name]+="$seconds "
      fi
      cold_unmount
    fi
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

declare -A q f g
for name in "${names[@]}"; do
  runs_work $name || continue
  [ $name = sort ] && continue
  q[$name]=$(median "${quarv_times[$name]}")
  f[$name]=$(median "${floor_times[$name]}")
  [ -n "${second_times[$name]}" ] && g[$name]=$(median "${second_times[$name]}")
done
big_bytes=$(wc -c < "$inputs/big.cat")
names_bytes=$(wc -c < "$inputs/big.nam")

echo
echo "QUARV benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores (nproc), $(uname -sr)"
echo "medians of $runs runs after a warm-up, warm cache; quarv: $quarv"
echo
printf '%-46s %9s  %-26s %7s  %s\n' "work" "quarv" "floor" "ratio" "target"
row() {  # name label floor-name target
  runs_work $1 || return 0
  printf '%-46s %7.3f s  %-16s %7.3f s %7s  %s\n' "$2" "${q[$1]}" "$3" "${f[$1]}" \
    "$(ratio "${q[$1]}" "${f[$1]}")" "$4"
}
row update_big "update: 1,000 files into 1,600,000 lines" "dd conv=fsync" ""
row update_small "update: 1,000 files into 10,000 lines" "dd conv=fsync" ""
row update_names "update: the same, with a names file as large" "dd both files" "at most 1.25x"
row walk "walk: 65,534 files in 1,600 folders" "find -printf" "at most 0.80x"
row flat "walk: one folder of 1,000,000 files" "find -printf" "at most 1.50x"
row flat_mixed "  mixed: f_000001.txt, Sunset beach 1.png" "find -printf" "at most 1.50x"
row flat_camera "  the same, IMG_20240615_142233.jpg" "find -printf" "at most 1.50x"
row flat_random "  the same, random names of 20 to 60 bytes" "find -printf" "at most 1.50x"
row flat_prefix "  the same, a shared beginning of 53 bytes" "find -printf" "at most 1.50x"
row sort250000 "  mixed names, 250,000 files" "find -printf" "at most 1.50x"
row sort500000 "  mixed names, 500,000 files" "find -printf" "at most 1.50x"
# The folder's growth from 250,000 to 1,000,000 files: four times the
# files should take about four times as long and as much memory.
if runs_work sort250000 && runs_work flat_mixed; then
  printf '%-46s %9s  %-26s %7s  %s\n' "  time, 1,000,000 against 250,000 files" "" "" \
    "$(ratio "${q[flat_mixed]}" "${q[sort250000]}")" "about 4.00x"
  printf '%-46s %9s  %-26s %7s  %s\n' "  peak RSS, the same" "" "" \
    "$(ratio "$(largest "${quarv_rss[flat_mixed]}")" "$(largest "${quarv_rss[sort250000]}")")" "at most 4.00x"
fi
row deep1000 "deep: chain of 1,000 folders" "find -printf" ""
row deep4000 "deep: chain of 4,000 folders" "find -printf" "at most 2.00x"
if runs_work deep1000 && runs_work deep4000; then
  printf '%-46s %9s  %-26s %7s  %s\n' "deep: 4,000 levels against 1,000 (quarv)" "" "" \
    "$(ratio "${q[deep4000]}" "${q[deep1000]}")" "at most 6.00x"
fi
row deep_names "deep: update of a 200,000-level chain" "its first catalogue" "at most 2.00x"
row cold "cold walk: 65,534 files, ext4 mounted afresh" "find -printf" ""
if runs_work cold && [ -n "${g[cold]:-}" ]; then
  printf '%-46s %7.3f s  %-16s %7.3f s %7s  %s\n' "cold walk: the same against gdu" "${q[cold]}" "gdu -n" \
    "${g[cold]}" "$(ratio "${q[cold]}" "${g[cold]}")" "at most 1.00x"
fi
row find "--find 'repo*' over 1,600,000 lines and names" "grep -c both" "at most 1.50x"
row find_path "--find '/bin/*/data*', a whole-path pattern" "grep -c both" ""
row disks "--disks over the same" "grep -c both" "at most 2.00x"
row duplicates "--duplicates over the same" "grep -c both" "at most 2.00x"
row remove "--remove of one disk of 400" "grep -c both" "at most 2.00x"
row find_huge "--find 'repo*' over 10,000,000 lines and names" "grep -c both" "at most 2.00x"
row find_rare_huge "--find 'invo8dfx*', a rare name, over the same" "grep -c both" "at most 1.50x"
row duplicates_huge "--duplicates over the same" "grep -c both" "at most 2.00x"
[ -n "$cold_skip" ] && echo "cold walk skipped: $cold_skip"
[ -n "$gdu_skip" ] && runs_work cold && echo "cold walk against gdu skipped: $gdu_skip"
echo
rss_row() {  # name label target
  runs_work $1 || return 0
  printf '%-46s %s%s\n' "$2" "$(megabytes "$(largest "${quarv_rss[$1]}")")" "${3:+  (target: $3)}"
}
if runs_work update_big && runs_work update_small; then
  big_rss=$(largest "${quarv_rss[update_big]}")
  small_rss=$(largest "${quarv_rss[update_small]}")
  printf '%-46s %s\n' "peak RSS, update into 1,600,000 lines" "$(megabytes "$big_rss")"
  printf '%-46s %s\n' "peak RSS, update into 10,000 lines" "$(megabytes "$small_rss")"
  printf '%-46s %s  (target: at most 10 MB)\n' "  difference" "$(megabytes $((big_rss - small_rss)))"
fi
rss_row update_names "peak RSS, update with the names file"
rss_row walk "peak RSS, walk of 65,534 files" "at most 24 MB"
rss_row flat "peak RSS, one folder of 1,000,000 files" "at most 150 MB"
rss_row flat_mixed "  mixed: f_000001.txt, Sunset beach 1.png" "at most 150 MB"
rss_row flat_camera "  the same, camera names" "at most 150 MB"
rss_row flat_random "  the same, random names" "at most 150 MB"
rss_row flat_prefix "  the same, a shared beginning" "at most 150 MB"
rss_row sort250000 "  mixed names, 250,000 files"
rss_row sort500000 "  mixed names, 500,000 files"
rss_row deep4000 "peak RSS, chain of 4,000 folders"
rss_row cold "peak RSS, cold walk"
rss_row find "peak RSS, --find" "at most 32 MB"
rss_row find_path "peak RSS, --find with a whole-path pattern"
rss_row disks "peak RSS, --disks"
rss_row duplicates "peak RSS, --duplicates"
rss_row remove "peak RSS, --remove"
rss_row find_huge "peak RSS, --find over 10,000,000 lines" "at most 32 MB"
rss_row find_rare_huge "peak RSS, --find of a rare name, the same" "at most 32 MB"
rss_row duplicates_huge "peak RSS, --duplicates over 10,000,000 lines" "at most 64 MB"
echo
# The record sort's work on the folder of mixed names as it grows: one run
# of the counting build each.
if runs_work sort; then
  if [ -z "$counting" ] || [ ! -x "$counting" ]; then
    echo "sort's work skipped: no counting build given (make bench builds build/sortwork/quarv)"
  else
    for folder in "${sort_sizes[@]/#/sort}" flat_mixed; do
      quarv_options=(--memory=4294967295)
      saved=$quarv
      quarv=$counting
      run_quarv sortwork "$inputs/$folder" "$inputs/empty.cat"
      quarv=$saved
      quarv_options=()
      read -r records visits < <(awk '/^record sort: / { print $3, $5 }' "$scratch/sortwork.err")
      printf '%-46s %s\n' "record sort, ${records:-0} files of mixed names" \
        "$(awk -v v="${visits:-0}" -v n="${records:-0}" 'BEGIN { printf "%.1f visits an item", (n > 0 ? v / n : 0) }')"
    done
  fi
  echo
fi
echo "big catalogue: $big_bytes bytes, its names file $names_bytes bytes; what the last runs left:"
for name in "${names[@]}"; do
  runs_work $name || continue
  [ $name = sort ] && continue
  console=$scratch/$name.console
  printf '  %-13s exit %s, %s file lines, %s added, %s skipped directories\n' "$name" "${statuses[$name]}" \
    "$(file_lines "$scratch/$name/quarv.cat")" "$(grep -c '^Add: ' "$console" || true)" \
    "$(grep -c 'Skipped directory' "$console" || true)"
done
echo
echo "every run, seconds (quarv | floor | gdu):"
for name in "${names[@]}"; do
  runs_work $name || continue
  [ $name = sort ] && continue
  printf '  %-13s %s| %s%s\n' "$name" "${quarv_times[$name]}" "${floor_times[$name]}" \
    "${second_times[$name]:+| ${second_times[$name]}}"
done
