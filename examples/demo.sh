#!/usr/bin/env bash
# Lays out the sample site in a fresh folder and runs a site's life through the
# real programs, as the server would start them: Corvek when a release folder is made (dupe check,
# release alerts, NEW line), Pelvane before each upload (dupe and overwrite check) and Brenvik after
# it, Mirrat when a file is deleted and Sundrel when a release folder is. Brenvik races three
# releases: a ZIP release counted by its file_id.diz
# (RIP section), RAR volumes checked against an SFV made by cksfv (ISO section; one volume arrives
# before the SFV, one is first uploaded damaged and then again sound), and MP3 files made by lame
# (MP3 section). Two users of two groups race. Tolmar then nukes the MP3 release (both uploaders pay)
# and unnukes it (both get exactly that back), lists the nuke logs, searches the dupes and sends a
# message. It shows what the programs left: the replies to the server, each release's .message and
# tag folders, the credits, the dupe tables, msg.dat and the announce file for the IRC bot.
#
# usage: demo.sh [build folder] [site folder]
# The site goes to <build folder>/demo-site/ (made afresh), or to the given site folder, which must be
# new or empty. Every payload is made from fixed seeds, so two runs leave the same files; only times,
# dates and the site's path differ. A copy of the upload records after each upload is kept in
# work/records/<event id>/ (the checker removes a record when its release is complete).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$examples")
if [[ -n ${2:-} ]]; then
  mkdir -p "$2"
  if [[ -n $(ls -A "$2") ]]; then
    echo "demo.sh: $2 is not empty; give a new or empty site folder" >&2
    exit 2
  fi
  site="$(cd "$2" && pwd)/"
else
  site="$build/demo-site/"
  rm -rf "$site"
fi
mkdir -p "$site"{bin,script/pre,tools,check,ftp/requests,ftp/apps,ftp/iso,ftp/mp3,raiden/Output,tolmar,sitebot,work}
for program in Brenvik Tolmar Corvek Pelvane Sundrel Mirrat; do cp "$build/bin/$program" "$site/bin/"; done
cp "$build/libexec/site_media_reader" "$site/bin/"  # Brenvik starts its ZIP and MP3 reader from beside itself
# The sample site's settings, and a new site's values (wizard/new_site.ini) for the keys they leave out.
for ini in Brenvik.ini Tolmar.ini; do
  sed "s#@SITE@#$site#g" "$examples/site/$ini.in" > "$site/bin/$ini"
  "$build/libexec/new_site_files" --fill "$site/bin/$ini"
done
: > "$site/sitebot/announce.txt"
cp "$examples/site/users.txt" "$site/raiden/users.txt"
cp "$examples/site/demosite.nfo_" "$site/script/demosite.nfo_"
for database in Tolmar.mdb dupeDB.mdb; do
  sqlite3 "$site/tolmar/$database" < "$source_dir/platform/schema.sql" > /dev/null
done
work="$site/work"
event=100
mkdir "$work/records"
# A user's release alert: bob wants to hear of every Demo.App release.
sqlite3 "$site/tolmar/Tolmar.mdb" \
  "INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) VALUES (1, 'Mon Dec 14 10:00:00 2026', 'bob', 'Demo.App*')"

source "$examples/payload.sh"  # bytes
# The times zip stores for the files it packs: fixed, like the bytes.
packed_time=@1767225600

# Starts a hook with its fields quoted and joined by "|", in tolmar/ where the databases and msg.dat lie.
hook() {  # program, fields...
  local program=$1 line="" field
  shift
  for field in "$@"; do line+="${line:+|}\"$field\""; done
  (cd "$site/tolmar" && "$site/bin/$program" "$line")
}
answers=()
# The answer of an ask hook: its reply file, remembered for the listing at the end.
answered() {  # reply name, what happened
  answers+=("$1.$event|$2")
  [[ $(head -c 1 "$site/raiden/Output/$1.$event") == 1 ]]
}

# A new folder: Corvek decides; a refused one is not made.
newdir() {  # full path, user, group
  event=$((event + 1))
  hook Corvek "$2" "$3" "$1" "$event"
  if answered ask-Corvek "mkdir ${1#"$site"} ($2/$3)"; then mkdir -p "$1"; own "$1" "$2" "$3"; fi
}

# The server records who uploaded each file and made each folder in the folder's control record.
own() {  # full path, user, group
  local name=${1##*/} record=${1%/*}/.raidenftpd.acl
  grep -qF -- "$name"$'\t' "$record" 2>/dev/null || printf '%s\t%s\t%s\t766\t0\r\n' "$name" "$2" "$3" >> "$record"
}

# An upload: Pelvane before it (a refused file is not kept), Brenvik with the server's nine-field
# argument line after it.
upload() {  # full path, user, group
  local path=$1 name=${1##*/} folder=${1%/*}/ extension=".${1##*.}"
  event=$((event + 1))
  hook Pelvane "$2" "$3" "$path" "$name" "$extension" "$event"
  if ! answered ask-Pelvane "upload ${path#"$site"} ($2/$3)"; then rm -f "$path"; return; fi
  own "$path" "$2" "$3"
  (cd "$site" && "$site/bin/Brenvik" "\"$path\"|\"$folder\"|\"${extension^^}\"|\"$name\"|\"$2\"|\"$3\"|\"850\"|\"$event\"|\"1:3\"")
  uploads+=("$event ${path#"$site"} ($2/$3)")
  mkdir "$work/records/$event"
  for record in "$site"check/*.crc; do if [[ -e $record ]]; then cp "$record" "$work/records/$event/"; fi; done
}
uploads=()

# A deleted file: Mirrat takes it out of the dupe table and tells the credits.
delete_file() {  # full path, user, group
  local path=$1 name=${1##*/} extension=".${1##*.}"
  local size=$(( ($(stat -c %s "$path") + 1023) / 1024 ))
  rm -f "$path"
  event=$((event + 1))
  hook Mirrat "$2" "$3" "$path" "$name" "$extension" "$event" "$size" "1:3"
  answered ask-Mirrat "delete ${path#"$site"} ($2/$3)" || true
}

# --- RIP: three ZIP volumes of an application, the DIZ says (x/3) ---
app="${site}ftp/apps/Demo.App.v1.0-DEMO/"
newdir "${app%/}" alice Racers
printf 'Demo App v1.0\r\n(01/03)\r\n' > "$work/file_id.diz"
printf 'Demo App v1.0\r\n\r\ngenre: tools\r\nA small demo program.\r\nurl: example.invalid\r\n' > "$work/demo.nfo"
for disk in 1 2 3; do
  bytes 150000 "$disk" > "$work/payload$disk.bin"
  touch -d "$packed_time" "$work/file_id.diz" "$work/demo.nfo" "$work/payload$disk.bin"
  (cd "$work" && zip -q "${app}demo$disk.zip" file_id.diz demo.nfo "payload$disk.bin")
done
upload "${app}demo1.zip" alice Racers
upload "${app}demo2.zip" bob Couriers
upload "${app}demo3.zip" alice Racers

# --- ISO: RAR-named volumes with an SFV made by cksfv ---
iso="${site}ftp/iso/Demo.Image-DEMO/"
newdir "${iso%/}" bob Couriers
seed=10
for volume in demo.rar demo.r00 demo.r01; do seed=$((seed + 1)); bytes 120000 "$seed" > "$work/$volume"; done
(cd "$work" && cksfv -b demo.rar demo.r00 demo.r01 > demo.sfv)
cp "$work/demo.r00" "$iso"; upload "${iso}demo.r00" bob Couriers         # before the SFV: waits untested
cp "$work/demo.sfv" "$iso"; upload "${iso}demo.sfv" alice Racers        # tests it, lists what is missing
cp "$work/demo.r01" "$iso"; printf 'XXXX' | dd of="${iso}demo.r01" bs=1 seek=1000 conv=notrunc status=none
upload "${iso}demo.r01" alice Racers                                     # damaged in transfer: bad
delete_file "${iso}demo.r01-bad" alice Racers                            # frees the name for ...
cp "$work/demo.r01" "$iso"; upload "${iso}demo.r01" alice Racers        # ... sending it again: good
cp "$work/demo.rar" "$iso"; upload "${iso}demo.rar" bob Couriers        # completes the release

# --- MP3: two tracks made by lame, with their SFV ---
mp3_release=Demo_Artist-Demo_Album-2026-DEMO
mp3="${site}ftp/mp3/$mp3_release/"
newdir "${mp3%/}" alice Racers
for track in 1 2; do
  # One second of 16-bit stereo noise at 44.1 kHz behind its WAV header.
  printf 'RIFF\x34\xB1\x02\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00data\x10\xB1\x02\x00' \
    > "$work/track$track.wav"
  bytes 176400 "$((20 + track))" >> "$work/track$track.wav"
  lame --quiet -b 192 --tt "Track $track" --ta "Demo Artist" --tl "Demo Album" --ty 2026 --tg Rock \
    "$work/track$track.wav" "$work/0$track-demo_artist-track_$track.mp3"
done
(cd "$work" && cksfv -b 01-demo_artist-track_1.mp3 02-demo_artist-track_2.mp3 > 00-demo_artist-demo_album.sfv)
cp "$work/00-demo_artist-demo_album.sfv" "$mp3"; upload "${mp3}00-demo_artist-demo_album.sfv" bob Couriers
cp "$work/01-demo_artist-track_1.mp3" "$mp3"; upload "${mp3}01-demo_artist-track_1.mp3" alice Racers
cp "$work/02-demo_artist-track_2.mp3" "$mp3"; upload "${mp3}02-demo_artist-track_2.mp3" bob Couriers

show() { printf '\n== %s\n' "$1"; }
readable() { tr -d '\r' | sed 's/\x02/^B/g; s/\x03/^C/g'; }
for entry in "${uploads[@]}"; do
  id=${entry%% *}
  show "reply to upload ${entry#* } (raiden/Output/ask-onFileUploaded.$id)"
  readable < "$site/raiden/Output/ask-onFileUploaded.$id"
done
for release in "$app" "$iso" "$mp3"; do
  show "${release#"$site"}: files and tag folders"
  ls -A "$release"
  show "${release#"$site"}.message"
  readable < "$release.message"
done
# --- Tolmar: SITE commands of a nuker (alice, level 0) in the MP3 section ---
# Starts Tolmar with the server's seven-field argument line in the MP3 section; prints its reply.
site_command() {  # command text
  local word=${1%% *}
  event=$((event + 1))
  (cd "$site/tolmar" && "$site/bin/Tolmar" "\"alice\"|\"Racers\"|\"0\"|\"demo\"|\"$event\"|\"${site}ftp/mp3\"|\"$1\"")
  readable < "$site/raiden/Output/site-${word^^}.$event"
}
announced=$(wc -l < "$site/sitebot/announce.txt")
show "credits (field 16) in raiden/users.txt before the nuke"
tr -d '\r' < "$site/raiden/users.txt" | cut -d: -f1,16
show "SITE NUKE $mp3_release 3 bad.tags"
site_command "NUKE $mp3_release 3 bad.tags"
show "ftp/mp3 after the nuke, the marker folder and its credits file"
ls -A "${site}ftp/mp3"
nuked="${site}ftp/mp3/[NUKED]-$mp3_release-[NUKED]"
for marker in "$nuked"/NUKED*; do printf '%s/.creds:\n' "${marker##*/}"; readable < "$marker/.creds"; done
show "credits after the nuke: each uploader lost his megabytes times 3"
tr -d '\r' < "$site/raiden/users.txt" | cut -d: -f1,16
show "SITE UNNUKE $mp3_release tags were fine"
site_command "UNNUKE $mp3_release tags were fine"
show "credits after the unnuke: exactly what was taken is back"
tr -d '\r' < "$site/raiden/users.txt" | cut -d: -f1,16
show "SITE NUKES"
site_command "NUKES"
show "SITE UNNUKES"
site_command "UNNUKES"
show "announce lines of the nuke and the unnuke"
tail -n +$((announced + 1)) "$site/sitebot/announce.txt" | readable
show "SITE DUPE Demo"
site_command "DUPE Demo"
show "SITE MSG bob the nuke was a mistake, sorry"
site_command "MSG bob the nuke was a mistake, sorry"

# --- Dupes, and the site cleaning up (after the releases were shown whole) ---
newdir "${site}ftp/iso/Demo.App.v1.0-DEMO" bob Couriers                  # the same release again
newdir "${site}ftp/mp3/Demo_Artist-Demo_Album-2026-DEMO/CD1" alice Racers  # a folder inside a release
cp "$work/demo.rar" "$mp3"; upload "${mp3}demo.rar" bob Couriers          # a file name already uploaded
delete_file "${mp3}02-demo_artist-track_2.mp3" bob Couriers
rm -rf "$app"
hook Sundrel alice Racers "${app%/}" "$((event + 1))"                     # the APPS release deleted

for entry in "${answers[@]}"; do
  show "${entry#*|} (raiden/Output/${entry%%|*})"
  readable < "$site/raiden/Output/${entry%%|*}"
  echo
done
show "section folders (an incomplete marker would stand beside its release)"
ls -A "${site}ftp/apps" "${site}ftp/iso" "${site}ftp/mp3"
show "announce lines for the IRC bot (sitebot/announce.txt; ^B bold, ^C colour)"
readable < "$site/sitebot/announce.txt"
show "dupe tables: dupelistdir and dupelistfile (tolmar/Tolmar.mdb), releases (tolmar/dupeDB.mdb)"
sqlite3 "$site/tolmar/Tolmar.mdb" "SELECT 'dir', dirName, dirOwner, dirGroup, dirSection FROM dupelistdir"
sqlite3 "$site/tolmar/Tolmar.mdb" "SELECT 'file', fileName, fileOwner, fileGroup, dirID FROM dupelistfile"
sqlite3 "$site/tolmar/dupeDB.mdb" "SELECT 'release', dirName, dirOwner, dirGroup, dirSection FROM releases"
show "messages: the release alert notice and alice's message (tolmar/msg.dat)"
readable < "$site/tolmar/msg.dat"
show "credits (field 16) in raiden/users.txt: alice paid back the damaged volume"
tr -d '\r' < "$site/raiden/users.txt" | cut -d: -f1,16
printf '\n(the demo site is in %s)\n' "$site"
