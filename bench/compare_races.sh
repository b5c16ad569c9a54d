#!/usr/bin/env bash
# Whole races checked by two builds of Brenvik, compared step by step: what each upload's check leaves
# must be the same, whatever a change does to make it faster.
#
#   bench/compare_races.sh <build folder> <other build folder>
#
# Runs the same races with each build on a site at the same path (so that paths in texts agree): an
# ISO release, an MP3 release in a dated section and a RIP release counted by its file_id.diz, each
# among the rows of 300 other releases in its section's control record, and each volume sent by
# another user than the one before (the marker's row changes at every check; a volume sent again by
# its own uploader leaves it as it is). Other releases are made in the section during the race, so
# that the marker's row lies among rows on both sides. All of that twice: with the incomplete marker
# as an empty file, and as an empty folder with the RIP section dated too and the other releases'
# rows ending in LF alone (which the first rewrite makes CR LF). After every step it notes each entry
# of the sections and the check folder: its kind, permission bits, owner and group, size, the bytes of
# each file (of a ZIP volume, which holds the time the site NFO was added, its members), and whether
# the step set its modification time; and the bytes of every control record, the announce lines and
# the replies. Only what the clock decides is normalised (a check's duration, times of day). The marks
# by which a release folder holds its flat name (check/*.folder) are set apart: a build before them
# writes none, and a later one may take the name at another step (only once a check makes the
# release's files); everything else is compared byte for byte, and the marks are listed apart for
# each build. Prints the first differences and exits 1, or says that the builds agree.
set -euo pipefail
export LC_ALL=C

[[ $# -eq 2 ]] || { echo "usage: $0 <build folder> <other build folder>" >&2; exit 2; }
builds=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for tool in zip unzip cksfv lame sqlite3 base64; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: run make deps" >&2; exit 1; }
done

temp=$(mktemp -d "${TMPDIR:-/tmp}/compare-races-XXXXXX")
trap 'rm -rf "$temp"' EXIT
site="$temp/site/"
work="$temp/work"
mkdir -p "$work"

source "$source_dir/examples/payload.sh"  # bytes, site_relative

# The payloads, made once for both builds.
printf 'Race App v2.0\r\n(01/03)\r\n' > "$work/file_id.diz"
for disk in 1 2 3; do
  bytes 90000 "$disk" > "$work/payload$disk.bin"
  touch -d @1767225600 "$work/file_id.diz" "$work/payload$disk.bin"
  (cd "$work" && zip -q "race$disk.zip" file_id.diz "payload$disk.bin")
done
seed=30
for volume in race.rar race.r00 race.r01 race.r02; do seed=$((seed + 1)); bytes 70000 "$seed" > "$work/$volume"; done
(cd "$work" && cksfv -b race.rar race.r00 race.r01 race.r02 > race.sfv)
for track in 1 2 3; do
  printf 'RIFF\x34\xB1\x02\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00data\x10\xB1\x02\x00' \
    > "$work/track$track.wav"
  bytes 176400 "$((40 + track))" >> "$work/track$track.wav"
  lame --quiet -b 192 --tt "Track $track" --ta "Race Artist" --tl "Race Album" --ty 2026 --tg Rock \
    "$work/track$track.wav" "$work/0$track-race_artist-track_$track.mp3"
done
(cd "$work" && cksfv -b 01-race_artist-track_1.mp3 02-race_artist-track_2.mp3 03-race_artist-track_3.mp3 > 00-race.sfv)

# A site for the build, with the marker as a file (0) or a folder (1); the RIP section dated with it.
lay_out() {  # build, marker as folder
  local build=$1 as_folder=$2
  rm -rf "$site"
  mkdir -p "$site"{bin,script,check,ftp/apps,ftp/iso,ftp/mp3/1231,raiden/Output,tolmar,sitebot}
  cp "$build/bin/Brenvik" "$build/libexec/site_media_reader" "$site/bin/"
  sed "s#@SITE@#$site#g" "$source_dir/examples/site/Brenvik.ini.in" > "$site/bin/Brenvik.ini"
  sed -i "s#^incompleteTagAsFolder=.*#incompleteTagAsFolder=$as_folder\r#; s#^DaylyMP3Structure=.*#DaylyMP3Structure=1\r#;
          s#^DaylyRiPStructure=.*#DaylyRiPStructure=$as_folder\r#" "$site/bin/Brenvik.ini"
  "$build/libexec/new_site_files" --fill "$site/bin/Brenvik.ini"
  : > "$site/sitebot/announce.txt"
  cp "$source_dir/examples/site/users.txt" "$site/raiden/users.txt"
  cp "$source_dir/examples/site/demosite.nfo_" "$site/script/demosite.nfo_"
  for database in Tolmar.mdb dupeDB.mdb; do sqlite3 "$site/tolmar/$database" < "$source_dir/platform/schema.sql"; done
  apps="${site}ftp/apps/"
  [[ $as_folder == 1 ]] && apps+="1231/"
  mkdir -p "$apps"
  # 300 other releases in each section, each with its incomplete marker and both their rows; with
  # the marker as a folder, the rows end in LF alone (as an editor may leave them), and the first
  # rewrite makes every line end in CR LF.
  local line_end='\r\n'
  [[ $as_folder == 1 ]] && line_end='\n'
  for section in "$apps" "${site}ftp/iso/" "${site}ftp/mp3/1231/"; do
    awk -v end="$line_end" 'BEGIN {
      for (n = 1; n <= 300; n++) printf "Other%d-GRP\tbob\tCrew\t777\t0%sOther%d-GRP.--INCOMPLETE\tbob\tCrew\t544\t0%s", n, end, n, end }' \
      > "$section/.raidenftpd.acl"
  done
}

# The server records who made a folder or sent a file in the folder's control record.
own() {  # full path, user, group
  local name=${1##*/} record=${1%/*}/.raidenftpd.acl
  grep -qF -- "$name"$'\t' "$record" 2> /dev/null || printf '%s\t%s\t%s\t766\t0\r\n' "$name" "$2" "$3" >> "$record"
}
newdir() { mkdir -p "$1"; own "$1" "$2" "$3"; }  # full path, user, group
event=100
send() {  # payload in work/, release folder, user, group
  local path="$2$1" extension=".${1##*.}"
  cp "$work/$1" "$path"
  own "$path" "$3" "$4"
  event=$((event + 1))
  # The site NFO a check adds to a ZIP volume holds the time of its adding: stored rather than
  # deflated (zip's ZIPOPT), it takes the same room at any time, and so does the volume the race counts.
  (cd "$site" && ZIPOPT=-0 bin/Brenvik "\"$path\"|\"$2\"|\"${extension^^}\"|\"$1\"|\"$3\"|\"$4\"|\"850\"|\"$event\"|\"1:3\"") > /dev/null 2>&1 || true
}

# What the sections and the check folder hold, and what the step set (modification time after the
# stamp made before it).
snapshot() {  # step name, stamp file
  printf '\n== %s\n' "$1"
  (cd "$site" && find ftp check -mindepth 1 | sort) | while read -r entry; do
    local path="$site$entry" changed=-
    [[ $path -nt $2 ]] && changed=set
    if [[ $entry == check/*.folder ]]; then  # a mark of a flat name, set apart from the comparison
      printf '%s %s %s %s %s\n' "$mark_line" "$entry" "$(stat -c '%a %u:%g' "$path")" "$changed" "$(sed -n l "$path")"
    elif [[ -d $path ]]; then
      printf '%s dir %s %s\n' "$entry" "$(stat -c '%a %u:%g' "$path")" "$changed"
    elif [[ ${entry##*/} == .message || ${entry##*/} == demosite.nfo ]]; then  # its text, which the clock may have a word in
      printf '%s file %s %s\n' "$entry" "$(stat -c '%a %u:%g' "$path")" "$changed"
      sed -n l "$path"
    elif [[ $entry == *.zip ]]; then  # the site NFO a check adds holds the time of its adding
      printf '%s file %s %s %s\n' "$entry" "$(stat -c '%a %u:%g' "$path")" "$changed" "$(unzip -Z1 "$path" | tr '\n' ' ')"
    else
      printf '%s file %s %s %s\n' "$entry" "$(stat -c '%a %u:%g %s' "$path")" "$changed" "$(md5sum < "$path" | cut -c1-32)"
    fi
  done
  for text in $(cd "$site" && find ftp -name .raidenftpd.acl | sort) sitebot/announce.txt; do
    printf -- '-- %s\n' "$text"
    sed -n l "$site$text"
  done
  for reply in $(cd "$site" && find raiden/Output -type f | sort); do
    printf -- '-- %s\n' "$reply"
    sed -n l "$site$reply"
  done
}
# Begins each line of a mark of a flat name in the snapshots. No other line begins with a TAB: an
# entry's line begins with its path, and every text is shown through sed's l, which writes it \t.
mark_line=$'\tmark'
normalise() {
  site_relative "$site" | sed -E \
    -e 's/Checks completed in [0-9]+(\.[0-9]+)?s/Checks completed in <duration>/g' \
    -e 's/\(checks in [0-9]+(\.[0-9]+)?s\)/(checks in <duration>)/g' \
    -e 's/ at [0-9]{2}:[0-9]{2}:[0-9]{2}/ at <time>/g'
}
step() {  # name, what to do...
  local name=$1
  shift
  touch "$temp/stamp"
  sleep 0.02  # a time the clock's tick tells apart from the stamp's
  "$@"
  snapshot "$name" "$temp/stamp"
}

races() {  # build, marker as folder
  lay_out "$1" "$2"
  local iso="${site}ftp/iso/Race.Image-GRP/" mp3="${site}ftp/mp3/1231/Race_Artist-Race_Album-2026-GRP/" app="${apps}Race.App.v2.0-GRP/"
  step "ISO release made" newdir "${iso%/}" alice Racers
  step "ISO SFV by alice" send race.sfv "$iso" alice Racers
  step "another ISO release made" newdir "${site}ftp/iso/Later.Image-GRP" eve Crew
  step "ISO r00 by bob" send race.r00 "$iso" bob Couriers
  step "ISO r01 by carol" send race.r01 "$iso" carol Crew
  step "ISO r01 again by carol" send race.r01 "$iso" carol Crew
  step "ISO r00 again by dave" send race.r00 "$iso" dave Couriers
  step "ISO r02 by alice" send race.r02 "$iso" alice Racers
  step "ISO rar by bob, complete" send race.rar "$iso" bob Couriers
  step "MP3 release made" newdir "${mp3%/}" bob Couriers
  step "MP3 SFV by bob" send 00-race.sfv "$mp3" bob Couriers
  step "another MP3 release made" newdir "${site}ftp/mp3/1231/Later_Artist-Later-2026-GRP" eve Crew
  step "MP3 track 1 by alice" send 01-race_artist-track_1.mp3 "$mp3" alice Racers
  step "MP3 track 2 by carol" send 02-race_artist-track_2.mp3 "$mp3" carol Crew
  step "MP3 track 2 again by carol" send 02-race_artist-track_2.mp3 "$mp3" carol Crew
  step "MP3 track 3 by dave, complete" send 03-race_artist-track_3.mp3 "$mp3" dave Couriers
  step "RIP release made" newdir "${app%/}" carol Crew
  step "RIP disk 1 by alice" send race1.zip "$app" alice Racers
  step "another RIP release made" newdir "${apps}Later.App-GRP" eve Crew
  step "RIP disk 2 by bob" send race2.zip "$app" bob Couriers
  step "RIP disk 2 again by bob" send race2.zip "$app" bob Couriers
  step "RIP disk 3 by carol, complete" send race3.zip "$app" carol Crew
}

for as_folder in 0 1; do
  kind=$([[ $as_folder == 1 ]] && echo folder || echo file)
  for index in 0 1; do
    event=100
    races "${builds[$index]}" "$as_folder" | normalise > "$temp/snapshots.$index"
    grep -v "^$mark_line " "$temp/snapshots.$index" > "$temp/left.$index" || true
    # The marks apart, each under its step.
    grep -E "^(== |$mark_line )" "$temp/snapshots.$index" | sed "s/^$mark_line //" > "$temp/marks.$index" || true
  done
  if ! diff -u "$temp/left.0" "$temp/left.1" > "$temp/difference"; then
    echo "The races with the marker as a $kind leave different things (- ${builds[0]}, + ${builds[1]}):"
    head -n 60 "$temp/difference"
    exit 1
  fi
  echo "The races with the marker as a $kind leave the same with both builds ($(grep -c '^== ' "$temp/left.0") steps compared)."
  # What each build left of the marks, told only: each mark, how many steps it stood after, the first and the last.
  for index in 0 1; do
    echo "  Marks of flat names (not compared) with ${builds[$index]}:"
    awk '/^== / { step = substr($0, 4); next }
         { if (!($1 in count)) { order[++marks] = $1; first[$1] = step }; count[$1]++; last[$1] = step }
         END { if (!marks) print "    none"
               for (n = 1; n <= marks; n++) printf "    %s after %d steps (first \"%s\", last \"%s\")\n", order[n], count[order[n]], first[order[n]], last[order[n]] }' \
      "$temp/marks.$index"
  done
done
