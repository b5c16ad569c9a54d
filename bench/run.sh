#!/usr/bin/env bash
# What a busy site feels: the cost of a CRC check of one large volume, and the cost of starting each
# event program, each as a ratio to its yardstick, all from one run (these machines are noisy).
#
#   bench/run.sh [size] [runs]
#
# size: the volume's size, with an optional IEC suffix (256M, 1G); 256M by default.
# runs: how many times each start-up is timed; 200 by default (the CRC timings run a tenth as often).
#
# Builds the event programs in release mode in build-bench/ of the source tree, lays out a sample
# site in a temporary folder (removed on exit) and times with hyperfine (no shell between):
#   - Brenvik checking the volume with its own CRC, against `dd bs=1M` reading it once from the page
#     cache; `rhash --crc32` and `cksfv` on the same file beside it;
#   - Brenvik answered with the server's CRC, Tolmar answering SITE HELP2, and each hook answering an
#     allowed event, against the start of /bin/true;
#   - the peak memory (maximum resident size) of the CRC check.
set -euo pipefail
export LC_ALL=C  # "." in the times

usage() { echo "usage: $0 [size, e.g. 256M] [runs]" >&2; exit 2; }
[[ $# -le 2 ]] || usage
[[ ${1-} != -h && ${1-} != --help ]] || usage
source_dir=$(cd "$(dirname "$0")/.." && pwd)
size=$(numfmt --from=iec "${1:-256M}") || usage
runs=${2:-200}
[[ $size -gt 0 && $runs =~ ^[0-9]+$ && $runs -ge 10 ]] || usage
crc_runs=$((runs / 10))
for tool in hyperfine cksfv /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: run make deps" >&2; exit 1; }
done

build="$source_dir/build-bench"
echo "building in release mode in $build..."
mkdir -p "$build"
if ! { cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j 4 --target Brenvik Tolmar Corvek Pelvane Sundrel Mirrat new_site_files; } > "$build/bench-build.log" 2>&1; then
  tail -n 30 "$build/bench-build.log" >&2
  exit 1
fi

site=$(mktemp -d "${TMPDIR:-/tmp}/site-bench-XXXXXX")
cleanup() { rm -rf "$site"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# The sample site as the demo lays it out; Brenvik finds its ZIP and MP3 reader in the build.
mkdir -p "$site"/{bin,script,check,ftp/apps,ftp/iso,ftp/mp3,raiden/Output,tolmar,sitebot,work}
for program in Brenvik Tolmar Corvek Pelvane Sundrel Mirrat; do cp "$build/bin/$program" "$site/bin/"; done
for ini in Brenvik.ini Tolmar.ini; do
  sed "s#@SITE@#$site/#g" "$source_dir/examples/site/$ini.in" > "$site/bin/$ini"
  "$build/libexec/new_site_files" --fill "$site/bin/$ini"
done
: > "$site/sitebot/announce.txt"
cp "$source_dir/examples/site/users.txt" "$site/raiden/users.txt"
cp "$source_dir/examples/site/demosite.nfo_" "$site/script/demosite.nfo_"
for database in Tolmar.mdb dupeDB.mdb; do
  sqlite3 "$site/tolmar/$database" < "$source_dir/platform/schema.sql"
done

volume_name=bench.rar
volume="$site/work/$volume_name"
echo "making a volume of $size bytes..."
head -c "$size" /dev/urandom > "$volume"
sfv_text=$(cd "$site/work" && cksfv "$volume_name")
crc=$(awk '!/^;/ && NF { crc = $NF } END { print toupper(crc) }' <<< "$sfv_text")
[[ $crc =~ ^[0-9A-F]{8}$ ]] || { echo "cksfv gave no CRC for the volume" >&2; exit 1; }

# fields <field>...: the server's argument line, each field quoted, joined by "|".
fields() { local line="" field; for field in "$@"; do line+="${line:+|}\"$field\""; done; printf '%s' "$line"; }
# The Brenvik argument line of an upload: nine fields, the server's CRC as tenth when given.
upload_line() {  # <full path> <event id> [server CRC]
  local path=$1 name=${1##*/} folder=${1%/*}/ extension=".${1##*.}"
  fields "$path" "$folder" "${extension^^}" "$name" alice Racers 850 "$2" 1:3 ${3:+"$3"}
}
# A release folder of its own with its SFV uploaded first, as the server would; the volume linked in.
release_of() {  # <release word> <event id of the SFV upload>
  local release="$site/ftp/iso/Bench.$1-GRP"
  mkdir -p "$release"
  printf '%s\n' "$sfv_text" | sed 's/$/\r/' > "$release/bench.sfv"
  (cd "$site" && bin/Brenvik "$(upload_line "$release/bench.sfv" "$2")" > /dev/null 2>&1)
  ln "$volume" "$release/$volume_name"
  echo "$release/$volume_name"
}
computed=$(release_of Computed 101)
given=$(release_of Given 102)

# One benchmark command for hyperfine -N: the program's path and one argument, single-quoted.
command_of() { printf "%s '%s'" "$1" "$2"; }
medians="$site/work/medians.csv"
: > "$medians"
# time_commands <runs> <label>=<command>...: hyperfine's median of each, in seconds, into medians.csv.
time_commands() {
  local count=$1 arguments=() entry csv="$site/work/hyperfine.csv"
  shift
  for entry in "$@"; do arguments+=(--command-name "${entry%%=*}" "${entry#*=}"); done
  hyperfine -N --style none --warmup 3 --runs "$count" --export-csv "$csv" "${arguments[@]}" > /dev/null
  awk -F, 'NR > 1 { print $1 "," $4 }' "$csv" >> "$medians"
}
median_of() { awk -F, -v label="$1" '$1 == label { print $2 }' "$medians"; }

echo "timing (each start-up $runs times, each CRC $crc_runs times)..."
cat "$volume" > /dev/null  # into the page cache
crc_commands=(
  "dd=$(command_of dd "if=$volume") of=/dev/null bs=1M"
  "brenvik-crc=$(command_of "$site/bin/Brenvik" "$(upload_line "$computed" 201)")"
  "cksfv=cksfv -q $volume"
)
if command -v rhash > /dev/null; then crc_commands+=("rhash=rhash --crc32 $volume"); fi
(cd "$site" && time_commands "$crc_runs" "${crc_commands[@]}")

hook_line_corvek=$(fields alice Racers "$site/ftp/iso/Bench.New-GRP" 301)
hook_line_pelvane=$(fields alice Racers "$site/ftp/iso/Bench.Given-GRP/new.r00" new.r00 .r00 302)
hook_line_sundrel=$(fields alice Racers "$site/ftp/iso/Bench.Gone-GRP" 303)
hook_line_mirrat=$(fields alice Racers "$site/ftp/iso/Bench.Given-GRP/old.r01" old.r01 .r01 304 1 1:3)
tolmar_line=$(fields alice Racers 0 bench 305 "$site/ftp/iso" HELP2)
(cd "$site/tolmar" && time_commands "$runs" \
  "true=/bin/true" \
  "brenvik-given=$(command_of "$site/bin/Brenvik" "$(upload_line "$given" 202 "$crc")")" \
  "tolmar-help2=$(command_of "$site/bin/Tolmar" "$tolmar_line")" \
  "corvek=$(command_of "$site/bin/Corvek" "$hook_line_corvek")" \
  "pelvane=$(command_of "$site/bin/Pelvane" "$hook_line_pelvane")" \
  "sundrel=$(command_of "$site/bin/Sundrel" "$hook_line_sundrel")" \
  "mirrat=$(command_of "$site/bin/Mirrat" "$hook_line_mirrat")")

# The answers the runs gave: an allowed event is answered with "1".
for reply in ask-Corvek.301 ask-Pelvane.302 ask-Mirrat.304; do
  [[ $(head -c 1 "$site/raiden/Output/$reply" 2> /dev/null) == 1 ]] ||
    { echo "$reply: the event was not allowed, the timing is not of an allowed event" >&2; exit 1; }
done
[[ -s $site/raiden/Output/site-HELP2.305 ]] || { echo "Tolmar gave no HELP2 answer" >&2; exit 1; }

peak_kb=$(cd "$site" && /usr/bin/time -f %M "$site/bin/Brenvik" "$(upload_line "$computed" 203)" 2>&1 > /dev/null | tail -n 1)

ms() { awk -v s="$1" 'BEGIN { printf "%8.2f ms", s * 1000 }'; }
ratio() {  # <label> <median> <yardstick median> <target>
  awk -v label="$1" -v m="$2" -v y="$3" -v target="$4" \
    'BEGIN { r = m / y; printf "  %-34s %8.2f ms  %6.2fx  (target <= %.1fx: %s)\n", label, m * 1000, r, target, r <= target ? "met" : "NOT met" }'
}
dd_median=$(median_of dd)
true_median=$(median_of true)
printf '\nvolume: %s bytes in the page cache, CRC %s; medians of hyperfine runs\n' "$size" "$crc"
printf '\nCRC check of the volume, against one read of it (dd bs=1M: %s)\n' "$(ms "$dd_median")"
ratio "Brenvik, its own CRC" "$(median_of brenvik-crc)" "$dd_median" 1.3
for peer in rhash cksfv; do
  median=$(median_of "$peer")
  [[ -z $median ]] && { printf '  %-34s (not installed)\n' "$peer"; continue; }
  awk -v label="$peer (peer)" -v m="$median" -v y="$dd_median" \
    'BEGIN { printf "  %-34s %8.2f ms  %6.2fx\n", label, m * 1000, m / y }'
done
printf '\nStart-up, against the start of /bin/true (%s)\n' "$(ms "$true_median")"
ratio "Brenvik, the server's CRC" "$(median_of brenvik-given)" "$true_median" 2
ratio "Tolmar, SITE HELP2" "$(median_of tolmar-help2)" "$true_median" 2
for hook in Corvek Pelvane Sundrel Mirrat; do
  ratio "$hook, an allowed event" "$(median_of "${hook,,}")" "$true_median" 2
done
awk -v kb="$peak_kb" 'BEGIN { printf "\nPeak memory of the CRC check: %.1f MB (target < 16 MB: %s)\n", kb / 1024, kb < 16384 ? "met" : "NOT met" }'
