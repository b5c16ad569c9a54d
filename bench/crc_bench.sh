#!/usr/bin/env bash
# How much an upload's CRC check costs in Brenvik, against a plain CRC-32 tool on the same file.
#
#   bench/crc_bench.sh [size] [build-folder]
#
# size: the volume's size in bytes, with an optional IEC suffix (512M, 1G, 2G); 1G by default.
# build-folder: where bin/Brenvik is; the source tree's build/ by default.
#
# Lays out a sample site in a temporary folder, makes one random volume and its SFV, and times
#   (a) rhash --crc32 on the volume (cksfv when rhash is missing),
#   (b) Brenvik on the upload of the volume with the server's nine fields: the CRC is computed in-process,
#   (c) Brenvik on the same upload with the server's CRC as tenth field.
# Each Brenvik run races a release folder of its own, into which its SFV was uploaded first, as the
# server would. The file is read once before the timings, so all three read it from the page cache.
# Everything is made below the temporary folder and removed on exit.
set -euo pipefail
export LC_ALL=C  # "." in the times

usage() { echo "usage: $0 [size, e.g. 1G] [build-folder]" >&2; exit 2; }
[[ $# -le 2 ]] || usage
[[ ${1-} != -h && ${1-} != --help ]] || usage

source_dir=$(cd "$(dirname "$0")/.." && pwd)
size=$(numfmt --from=iec "${1:-1G}") || usage
build=$(cd "${2:-$source_dir/build}" && pwd) || usage
brenvik="$build/bin/Brenvik"
[[ -x $brenvik ]] || { echo "no Brenvik at $brenvik: build the project first" >&2; exit 1; }
[[ $size -gt 0 ]] || usage

site=$(mktemp -d "${TMPDIR:-/tmp}/crc-bench-XXXXXX")/
cleanup() { rm -rf "$site"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# The sample site as the end-to-end tests lay it out, Brenvik beside its Brenvik.ini.
mkdir -p "$site"{bin,script,check,ftp/apps,ftp/iso,ftp/mp3,raiden/Output,tolmar,sitebot,work}
cp "$brenvik" "${site}bin/"
sed "s#@SITE@#$site#g" "$source_dir/examples/site/Brenvik.ini.in" > "${site}bin/Brenvik.ini"
cp "$source_dir/examples/site/users.txt" "${site}raiden/users.txt"
cp "$source_dir/examples/site/demosite.nfo_" "${site}script/demosite.nfo_"
if command -v sqlite3 > /dev/null; then
  for database in Tolmar.mdb dupeDB.mdb; do
    sqlite3 "${site}tolmar/$database" < "$source_dir/platform/schema.sql"
  done
fi

volume_name=bench.rar  # a name SFV entries take part in the check with
volume="${site}work/$volume_name"
echo "making a volume of $size bytes..."
head -c "$size" /dev/urandom > "$volume"

# The SFV as a release carries it: comment lines, then "name CRC", CR LF line ends.
sfv_text=$(cd "${site}work" && cksfv "$volume_name")
crc=$(awk '!/^;/ && NF { crc = $NF } END { print toupper(crc) }' <<< "$sfv_text")
[[ $crc =~ ^[0-9A-F]{8}$ ]] || { echo "cksfv gave no CRC for the volume" >&2; exit 1; }

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f", to - from }'; }

# brenvik_upload <full path> <event id> [server CRC]: one upload as the server reports it.
brenvik_upload() {
  local path=$1 name=${1##*/} folder=${1%/*}/ extension=".${1##*.}"
  local line="\"$path\"|\"$folder\"|\"${extension^^}\"|\"$name\"|\"alice\"|\"Racers\"|\"850\"|\"$2\"|\"1:3\""
  [[ -z ${3-} ]] || line+="|\"$3\""
  local status=0
  (cd "$site" && "${site}bin/Brenvik" "$line" > "${site}work/brenvik-$2.out" 2>&1) || status=$?
  if [[ $status -ne 0 ]]; then
    echo "Brenvik ended with $status for event $2:" >&2
    cat "${site}work/brenvik-$2.out" >&2
    exit 1
  fi
}

# A release folder of its own, its SFV uploaded before the volume arrives; the volume is linked in.
prepare_release() {  # <release word> <event id of the SFV upload>
  local release="${site}ftp/iso/Bench.$1-GRP/"
  mkdir -p "$release"
  printf '%s\n' "$sfv_text" | sed 's/$/\r/' > "${release}bench.sfv"
  brenvik_upload "${release}bench.sfv" "$2"
  ln "$volume" "${release}$volume_name"
  echo "${release}$volume_name"
}

cat "$volume" > /dev/null  # into the page cache

echo "timing..."
if command -v rhash > /dev/null; then
  tool="rhash --crc32"
  start=$(now); rhash --crc32 "$volume" > /dev/null; end=$(now)
else
  tool="cksfv"
  start=$(now); (cd "${site}work" && cksfv "$volume_name" > /dev/null); end=$(now)
fi
time_tool=$(elapsed "$start" "$end")

upload=$(prepare_release Computed 101)
start=$(now); brenvik_upload "$upload" 201; end=$(now)
time_computed=$(elapsed "$start" "$end")

upload=$(prepare_release Given 102)
start=$(now); brenvik_upload "$upload" 202 "$crc"; end=$(now)
time_given=$(elapsed "$start" "$end")

printf '\nvolume: %s bytes, CRC %s\n' "$size" "$crc"
printf '(a) %-36s %9s s\n' "$tool" "$time_tool"
printf '(b) %-36s %9s s\n' "Brenvik, CRC computed in-process" "$time_computed"
printf '(c) %-36s %9s s\n' "Brenvik, CRC given by the server" "$time_given"
awk -v b="$time_computed" -v a="$time_tool" \
  'BEGIN { if (a > 0) printf "ratio (b)/(a): %.2f\n", b / a; else print "ratio (b)/(a): n/a ((a) took no measurable time)" }'
