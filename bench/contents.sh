#!/usr/bin/env bash
# Benchmark of files' contents: --checksums, --verify, a rescan (of the
# 4 GB disk, and of a disk of 65,534 files beside another in a catalogue
# of 131,068 lines) and --copies, side by side with the floor (cat of
# every file, a plain update, sort of the checksum file) and with what a
# user would pick instead (coreutils' sha256sum, hashdeep), medians of
# interleaved runs. Prints the times and their ratios; nothing here passes
# or fails.
#
#   bench/contents.sh QUARV WORKDIR     (make bench: build/release/quarv build/bench)
#
# BENCH_ONLY names the works to run (below), BENCH_CONTENTS_MB sets the
# disk's size (4096: camera photos, a few videos, small documents of
# random data), BENCH_RUNS the timed runs (5). The cold
# runs need root: an ext4 image on a loop device with direct I/O, mounted
# afresh before each run, so that nothing of it is in any cache.
set -eu
export LC_ALL=C TZ=UTC

[ $# -eq 2 ] || { echo "usage: $0 QUARV WORKDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
quarv=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
work=$(cd "$2" && pwd)/contents
mkdir -p "$work"
runs=${BENCH_RUNS:-5}
megabytes=${BENCH_CONTENTS_MB:-4096}
copies_lines=1600000
threads=$(nproc)

. "$here/tools.sh"
if ! command -v hashdeep >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y hashdeep >/dev/null 2>&1 || true
fi

# ---- the disk: half in photos of about 5 MB, some 45% in three videos, the
# rest small documents; random bytes, made once per size ----
disk=$work/disk
if [ "$(cat "$work/disk.stamp" 2>/dev/null)" != "$megabytes" ]; then
  echo "making a disk of $megabytes MB in $disk ..."
  rm -rf "$disk"
  mkdir -p "$disk/DCIM/100CANON" "$disk/MOVIES" "$disk/DOCS"
  echo BENCHCARD > "$disk/.quarv-label"
  photos=$((megabytes / 2 / 5))
  for i in $(seq 1 $photos); do
    head -c $((4500000 + (i * 7919) % 1000000)) /dev/urandom > "$disk/DCIM/100CANON/IMG_$(printf %04d $i).JPG"
  done
  for i in 1 2 3; do
    head -c $((megabytes * 1048576 * 15 / 100)) /dev/urandom > "$disk/MOVIES/MVI_000$i.MP4"
  done
  for i in $(seq 1 500); do
    head -c $((1024 + (i * 104729) % 65536)) /dev/urandom > "$disk/DOCS/note$i.txt"
  done
  echo "$megabytes" > "$work/disk.stamp"
fi

# BENCH_ONLY="copies rescan" runs only the works named (warm, verify,
# rescan, cold, copies).
only() { [ -z "${BENCH_ONLY:-}" ] || [[ " $BENCH_ONLY " == *" $1 "* ]]; }

# ---- a disk of many files: the bench's 65,534 files in 1,600 folders
# (make_inputs disk), each of at most 64 KB, and a copy of it under another
# label (hard links), both in the rescan's catalogue ----
many_files=65534
many=$work/many
many_stamp="$many_files $(cksum < "$here/make_inputs.cpp")"
if only rescan && [ "$(cat "$many/stamp" 2>/dev/null)" != "$many_stamp" ]; then
  echo "making a disk of $many_files files in $many ..."
  rm -rf "$many"
  mkdir -p "$many"
  "$work/tools/make_inputs" disk "$many/disk" $many_files 1601 MANYFILES 65536
  cp -al "$many/disk" "$many/copy"
  rm "$many/copy/.quarv-label"
  echo MANYCOPY > "$many/copy/.quarv-label"
  echo "$many_stamp" > "$many/stamp"
fi

scratch=$work/scratch
rm -rf "$scratch"
mkdir -p "$scratch"
result=$scratch/result

# A home with the catalogue (and checksum file) as a first --checksums run
# leaves them, and one with the catalogue alone; the same for the disk of
# many files and its copy.
mkdir -p "$scratch/made" "$scratch/made_many"
HOME=$scratch/made "$quarv" --checksums --drive "A=$disk" <<< $' \033' > /dev/null
if only rescan; then
  HOME=$scratch/made_many "$quarv" --checksums --drive "A=$many/disk" <<< $' \033' > /dev/null
  HOME=$scratch/made_many "$quarv" --checksums --drive "A=$many/copy" <<< $' \033' > /dev/null
fi
fresh() {  # NAME [with-sums|catalogue|empty] [MADE]
  local made=$scratch/${3:-made}
  rm -rf "$scratch/$1"
  mkdir -p "$scratch/$1"
  case $2 in
    with-sums) cp "$made/quarv.cat" "$made/quarv.sum" "$scratch/$1/" ;;
    catalogue) cp "$made/quarv.cat" "$scratch/$1/" ;;
    empty) ;;
  esac
  if [ "$2" != empty ] && [ -f "$made/quarv.nam" ]; then cp "$made/quarv.nam" "$scratch/$1/"; fi
}

declare -A times
record() { times[$1]="${times[$1]:-} $(cut -d' ' -f1 "$result")"; }
quarv_run() {  # NAME HOME-KIND[:MADE] DISK [OPTIONS...]
  local name=$1 kind=${2%%:*} made=made where=$3
  [[ $2 == *:* ]] && made=${2#*:}
  shift 3
  fresh home "$kind" "$made"
  sync
  HOME=$scratch/home "$measure" "$result" --keys $' \033' -- "$quarv" "$@" --drive "A=$where" > /dev/null
  record "$name"
}
tool_run() {  # NAME COMMAND...
  local name=$1
  shift
  sync
  "$measure" "$result" -- bash -c "$*" > /dev/null
  record "$name"
}

cold_image=$work/cold.img
cold_mount=$work/cold_mnt
cold=0
if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null 2>&1 && command -v mkfs.ext4 >/dev/null 2>&1; then
  if [ "$(cat "$work/cold.stamp" 2>/dev/null)" != "$megabytes" ]; then
    rm -f "$cold_image"
    truncate -s $((megabytes * 12 / 10 + 256))M "$cold_image"
    mkfs.ext4 -q -F "$cold_image"
    mkdir -p "$cold_mount"
    mount -o loop "$cold_image" "$cold_mount"
    cp -a "$disk/." "$cold_mount/"
    umount "$cold_mount"
    echo "$megabytes" > "$work/cold.stamp"
  fi
  mkdir -p "$cold_mount"
  cold=1
fi
cold_attach() {
  cold_device=$(losetup --find --show --direct-io=on "$cold_image")
  mount -o ro "$cold_device" "$cold_mount"
}
cold_detach() { umount "$cold_mount"; losetup -d "$cold_device"; }

files_cat="cd '$disk' && find . -type f ! -name .quarv-label -exec cat {} + > /dev/null"
files_sha="cd '$disk' && find . -type f ! -name .quarv-label -exec sha256sum {} + > /dev/null"
files_hashdeep="cd '$disk' && hashdeep -c sha256 -r -j $threads . > /dev/null"
cold_cat="cd '$cold_mount' && find . -type f ! -name .quarv-label -exec cat {} + > /dev/null"

# ---- --copies over 1.6 million lines with a checksum file as large ----
copies=$work/copies
copies_stamp="$copies_lines, columns of the file lines"
if [ "$(cat "$copies/stamp" 2>/dev/null)" != "$copies_stamp" ]; then
  rm -rf "$copies"
  mkdir -p "$copies"
  awk -v n=$copies_lines -v cat="$copies/quarv.cat" -v sum="$copies/quarv.sum.unsorted" 'BEGIN {
    srand(7)
    print "VolumeLabel      Space\r" > cat
    for (d = 0; d < 400; d++) printf "DISK%03d           1000 Free\r\n", d > cat
    print "|- End disk listing -|\r" > cat
    print "\r" > cat
    print "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r" > cat
    print "|----------| |------| |------||------| |---------| |--------------->\r" > cat
    for (i = 0; i < n; i++) {
      d = i % 400; f = int(i / 400)
      name = sprintf("F%07d.JPG", f)
      size = 1000 + f
      stamp = sprintf("%02d/%02d/%02d %02d:%02d:%02d", 1 + f % 12, 1 + f % 28, 90 + f % 10, f % 24, f % 60, (2 * f) % 60)
      printf "%-12s %s%8d %-11s \\D%03d\r\n", name, stamp, size, sprintf("DISK%03d", d), f % 100 > cat
      # one file in three has a copy on the next disk
      key = (d % 3 == 1) ? i - 1 : i
      h = ""
      for (k = 0; k < 8; k++) h = h sprintf("%08x", (key * 2654435761 + k * 40503) % 4294967296)
      printf "%-11s\t\\D%03d\\%s\t%s\t%d\t%s\n", sprintf("DISK%03d", d), f % 100, name, stamp, size, h > sum
    }
  }'
  sort "$copies/quarv.sum.unsorted" > "$copies/quarv.sum"
  rm "$copies/quarv.sum.unsorted"
  echo "$copies_stamp" > "$copies/stamp"
fi
declare -A rss
# Each writes its output to a file, as the floor does.
copies_quarv() {  # NAME OPTIONS...
  local name=$1
  shift
  sync
  HOME=$copies "$measure" "$result" -- "$quarv" "$@" > "$scratch/copies.out" || true
  record "$name"
  rss[$name]=$(cut -d' ' -f2 "$result")
}

# ---- interleaved rounds: one warm-up, then the timed ones ----
for round in $(seq 0 "$runs"); do
  if only warm; then
    quarv_run warm empty "$disk" --checksums
    tool_run cat "$files_cat"
    tool_run sha256sum "$files_sha"
    command -v hashdeep >/dev/null 2>&1 && tool_run hashdeep "$files_hashdeep"
  fi
  if only verify; then
    quarv_run verify with-sums "$disk" --verify
    only warm || tool_run cat "$files_cat"
  fi
  if only rescan; then
    quarv_run rescan with-sums "$disk" --checksums
    quarv_run plain catalogue "$disk"
    quarv_run rescan_many with-sums:made_many "$many/disk" --checksums
    quarv_run plain_many catalogue:made_many "$many/disk"
  fi
  if [ $cold = 1 ] && only cold; then
    cold_attach
    quarv_run cold empty "$cold_mount" --checksums
    cold_detach
    cold_attach
    tool_run cold_cat "$cold_cat"
    cold_detach
  fi
  if only copies; then
    copies_quarv copies --copies
    copies_quarv copies_disk --copies --disk DISK001
    copies_quarv only_on --only-on DISK002
    copies_quarv manifest --manifest DISK002
    tool_run sort "LC_ALL=C sort -t \"\$(printf '\\t')\" -k5,5 '$copies/quarv.sum' > '$scratch/sort.out'"
  fi
  if [ "$round" = 0 ]; then times=(); fi
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
row() {  # LABEL NAME FLOOR-NAME TARGET
  local a b
  a=$(median "${times[$2]}")
  b=$(median "${times[$3]}")
  printf '%-46s %8.3f s  %-10s %8.3f s  %6s  %s\n' "$1" "$a" "$3" "$b" "$(ratio "$a" "$b")" "$4"
}
echo "QUARV contents benchmark, $(date -u '+%Y-%m-%d %H:%M') UTC, $threads cores, $megabytes MB disk"
echo "medians of $runs interleaved runs after a warm-up; quarv: $quarv"
echo
if only warm; then
  row "--checksums, warm cache" warm cat "at most 1.00x"
  row "--checksums, warm cache" warm sha256sum ""
  [ -n "${times[hashdeep]:-}" ] && row "--checksums, warm cache" warm hashdeep ""
fi
[ $cold = 1 ] && only cold && row "--checksums, cold (direct-I/O loop, ext4)" cold cold_cat "at most 1.10x"
only verify && row "--verify, warm cache" verify cat "at most 1.00x"
if only rescan; then
  row "rescan of the unchanged disk" rescan plain "at most 1.20x"
  row "rescan, $many_files files, 2 disks' sums" rescan_many plain_many "at most 1.20x"
fi
if only copies; then
  row "--copies, $copies_lines lines" copies sort "at most 1.00x"
  row "--copies --disk DISK001, $copies_lines lines" copies_disk sort "at most 1.00x"
  row "--only-on DISK002, $copies_lines lines" only_on sort ""
  row "--manifest DISK002, $copies_lines lines" manifest sort ""
  for name in copies copies_disk only_on manifest; do
    printf '%-46s %8.1f MB  (target: at most 64 MB)\n' "peak RSS, $name" "$(awk -v k="${rss[$name]}" 'BEGIN { print k / 1024 }')"
  done
fi
echo
echo "every run, seconds:"
for name in "${!times[@]}"; do printf '  %-10s%s\n' "$name" "${times[$name]}"; done | sort
