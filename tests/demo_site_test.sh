#!/usr/bin/env bash
# Plays the demo's site life (examples/demo.sh) on a site folder of its own and compares what it shows,
# and what the programs left beside that, with the expected copy: a record of the main road (replies,
# .message files, announce lines, upload records, credits, dupe rows, msg.dat, nuke logs, control
# records, the files left). Only what the clock decides is normalised (times of day, dates, ages, run
# durations) and the site's path; sizes, counts, speeds given on the command line (850 KB/s) and every
# text are compared as they are.
#
# usage: demo_site_test.sh <build folder> <expected copy> [--update | --print]
#   --update  writes the expected copy instead (`make demo-expected`): a change to it is made on purpose,
#             committed with the change that explains it
#   --print   writes the normalised text to stdout
set -euo pipefail
# Listings sort as bytes, whatever the caller's locale.
export LC_ALL=C

build=$1 expected=$2 mode=${3:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/examples/payload.sh"  # site_relative

# The demo makes its archives and SFVs with these; make demo and make test install them.
for tool in zip cksfv lame sqlite3 base64; do
  if ! command -v "$tool" > /dev/null; then echo "SKIP: $tool is not installed"; exit 77; fi
done

temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
site="$temp/site/"
bash "$source_dir/examples/demo.sh" "$build" "$site" > "$temp/listing"

show() { printf '\n== %s\n' "$1"; }
what_was_left() {
  cat "$temp/listing"
  show "upload records after each upload (check/*.crc; kept in work/records/<event id>/)"
  for folder in $(ls "$site/work/records" | sort -n); do
    printf 'after event %s:\n' "$folder"
    for record in "$site/work/records/$folder"/*; do
      if [[ -e $record ]]; then printf '%s\n' "${record##*/}"; tr -d '\r' < "$record"; fi
    done
  done
  show "nuke logs (tolmar/nukes.dat, tolmar/unnukes.dat)"
  for log in nukes.dat unnukes.dat; do printf '%s:\n' "$log"; tr -d '\r' < "$site/tolmar/$log"; done
  show "users file (raiden/users.txt)"
  tr -d '\r' < "$site/raiden/users.txt"
  show "control records (.raidenftpd.acl) left"
  (cd "$site" && find ftp -name .raidenftpd.acl | sort) | while read -r record; do
    printf '%s:\n' "$record"
    tr -d '\r' < "$site/$record"
  done
  show "files the site holds at the end (less bin/ and work/)"
  (cd "$site" && find . -mindepth 1 \( -path ./bin -o -path ./work \) -prune -o -print | sort)
}

# The site's path, then what the clock decides: a check's duration, the time of day in NEW lines, a
# dupe's age, a nuke's age, the day in DUPE listings, the dates in msg.dat and the nuke logs.
# A good ZIP takes the site NFO with its upload date and time, which pack to a byte or two more or
# less: the exact bytes of a ZIP record line are the clock's (the KB figures shown lie well within
# their rounding).
normalise() {
  site_relative "$site" | sed -E \
    -e 's/Checks completed in [0-9]+(\.[0-9]+)?s/Checks completed in <duration>/' \
    -e 's/\(checks in [0-9]+(\.[0-9]+)?s\)/(checks in <duration>)/' \
    -e 's/ at [0-9]{2}:[0-9]{2}:[0-9]{2}$/ at <time>/' \
    -e 's/\([^()]* ago\)\.$/(<age> ago)./' \
    -e 's/\| Age: [^|]*\| Dir:/| Age: <age>    | Dir:/' \
    -e 's/^ [0-9]{6} / <mmddyy> /' \
    -e 's/^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]?[0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\|/<date>|/' \
    -e 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\t/<date>\t/' \
    -e 's/^([^|]*\|[^|]*\.zip)\|[0-9]+\|/\1|<zip bytes>|/'
}

what_was_left | normalise > "$temp/actual"
case $mode in
  --print) cat "$temp/actual" ;;
  --update) cp "$temp/actual" "$expected"; echo "wrote $expected" ;;
  "")
    if ! diff -u "$expected" "$temp/actual"; then
      echo "The demo's site life left something else than $expected (- expected, + now)."
      echo "If the change is meant, run make demo-expected and commit the new copy with it, saying why."
      exit 1
    fi
    echo "The demo's site life left what $expected holds."
    ;;
  *) echo "usage: demo_site_test.sh <build folder> <expected copy> [--update | --print]" >&2; exit 2 ;;
esac
