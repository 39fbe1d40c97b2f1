#!/bin/sh
# Catalogues the sample disks one after another, as a user feeding them into
# drive A would: drive A is a symbolic link pointed at each disk in turn, and
# the keys are piped in. The catalogue lands in the build tree.
set -eu
quarv=$1
work=$2
here=$(dirname "$0")

rm -rf "$work"
mkdir -p "$work/home"
cp -R "$here/disks" "$work/disks"
# Files carry fixed dates, so every run gives the same catalogue.
while read -r day time path; do
  TZ=UTC touch -d "$day $time" "$work/disks/$path"
done < "$here/dates.txt"

run() {
  disk=$1
  keys=$2
  ln -sfn "disks/$disk" "$work/A"
  printf '\n===== disk %s in drive A, keys: %s =====\n' "$disk" "$3"
  printf "$keys" | TZ=UTC HOME="$work/home" "$quarv" --drive A="$work/A"
  printf '\n'
}

run work ' \033' '<Space> <Esc>'
run games ' \033' '<Space> <Esc>'
# The photo disk has no label yet: QUARV asks for one and writes it.
run photos ' PHOTOS\r\033' '<Space> PHOTOS <Enter> <Esc>'

printf '\n===== the catalogue, %s =====\n' "$work/home/quarv.cat"
tr -d '\r' < "$work/home/quarv.cat"
