#!/usr/bin/env bash
# Benchmark: one disk of 65,534 files merged into a catalogue of two million
# lines of other disks, against the time it takes just to read the catalogue
# and write a copy of it. Prints both; nothing here passes or fails.
set -eu
quarv=$1
work=$2
lines=${LINES_OF_CATALOGUE:-2000000}

rm -rf "$work"
mkdir -p "$work/home" "$work/disk"
printf 'BIG\n' > "$work/disk/.quarv-label"

echo "making a disk of 65534 files..."
i=0
while [ $i -lt 64 ]; do
  mkdir "$work/disk/dir$i"
  i=$((i + 1))
done
awk -v root="$work/disk" 'BEGIN {
  for (n = 0; n < 65534; n++) printf "%s/dir%d/file%05d.dat\n", root, n % 64, n
}' | xargs touch

echo "making a catalogue of $lines lines..."
awk -v n="$lines" 'BEGIN {
  printf "VolumeLabel      Space\r\n"
  for (d = 0; d < 100; d++) printf "disk%03d          123456 free\r\n", d
  printf "|- End disk listing -|\r\n\r\n"
  printf "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
  printf "|----------| |------| |------||------| |---------| |--------------->\r\n"
  for (i = 0; i < n; i++)
    printf "f%07d.dat  03/08/88 14:02:16    1234 disk%03d     \\docs\\1988\r\n", i, i % 100
}' > "$work/home/quarv.cat"
ls -l "$work/home/quarv.cat"

echo "reading the catalogue and writing a copy:"
sync
TIMEFORMAT='  %R s elapsed'
time { cat "$work/home/quarv.cat" > "$work/home/copy"; sync "$work/home/copy"; }
rm -f "$work/home/copy"

echo "QUARV updating it with the disk:"
time { printf ' \033' | HOME="$work/home" "$quarv" --drive A="$work/disk" > "$work/console.txt"; }
grep -c '^Add: ' "$work/console.txt" | sed 's/^/  added: /'
wc -l < "$work/home/quarv.cat" | sed 's/^/  catalogue lines now: /'
