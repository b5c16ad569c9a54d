#!/usr/bin/env bash
# Lays out the sample site in a fresh folder under the build folder and races three releases through
# Brenvik, as the server would start it after each upload: a ZIP release counted by its file_id.diz
# (RIP section), RAR volumes checked against an SFV made by cksfv (ISO section; one volume arrives
# before the SFV, one is first uploaded damaged and then again sound), and MP3 files made by lame
# (MP3 section). Two users of two groups race. It then shows what Brenvik left: the replies to the
# server, each release's .message and tag folders, and the announce file for the IRC bot. Last, Tolmar
# nukes the MP3 release (both uploaders pay) and unnukes it (both get exactly that back), with the
# credits before, between and after, and the nuke logs.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$examples")
site="$build/demo-site/"

rm -rf "$site"
mkdir -p "$site"{bin,script,check,ftp/apps,ftp/iso,ftp/mp3,raiden/Output,tolmar,sitebot,work}
cp "$build/bin/Brenvik" "$site/bin/"
sed "s#@SITE@#$site#g" "$examples/site/Brenvik.ini.in" > "$site/bin/Brenvik.ini"
cp "$examples/site/users.txt" "$site/raiden/users.txt"
cp "$examples/site/demosite.nfo_" "$site/script/demosite.nfo_"
for database in Tolmar.mdb dupeDB.mdb; do
  sqlite3 "$site/tolmar/$database" < "$source_dir/platform/schema.sql"
done
work="$site/work"
event=100

# The server records who uploaded each file and made each folder in the folder's control record.
own() {  # full path, user, group
  local name=${1##*/} record=${1%/*}/.raidenftpd.acl
  grep -qF -- "$name"$'\t' "$record" 2>/dev/null || printf '%s\t%s\t%s\t766\t0\r\n' "$name" "$2" "$3" >> "$record"
}

# Starts Brenvik with the server's nine-field argument line for an upload; prints the event id used.
upload() {  # full path, user, group
  local path=$1 name=${1##*/} folder=${1%/*}/ extension=".${1##*.}"
  own "$path" "$2" "$3"
  event=$((event + 1))
  (cd "$site" && "$site/bin/Brenvik" "\"$path\"|\"$folder\"|\"${extension^^}\"|\"$name\"|\"$2\"|\"$3\"|\"850\"|\"$event\"|\"1:3\"")
  uploads+=("$event ${path#"$site"} ($2/$3)")
}
uploads=()

# --- RIP: three ZIP volumes of an application, the DIZ says (x/3) ---
app="${site}ftp/apps/Demo.App.v1.0-DEMO/"
mkdir -p "$app"
printf 'Demo App v1.0\r\n(01/03)\r\n' > "$work/file_id.diz"
printf 'Demo App v1.0\r\n\r\ngenre: tools\r\nA small demo program.\r\nurl: example.invalid\r\n' > "$work/demo.nfo"
for disk in 1 2 3; do
  head -c 150000 /dev/urandom > "$work/payload$disk.bin"
  (cd "$work" && zip -q "${app}demo$disk.zip" file_id.diz demo.nfo "payload$disk.bin")
done
upload "${app}demo1.zip" alice Racers
upload "${app}demo2.zip" bob Couriers
upload "${app}demo3.zip" alice Racers

# --- ISO: RAR-named volumes with an SFV made by cksfv ---
iso="${site}ftp/iso/Demo.Image-DEMO/"
mkdir -p "$iso"
for volume in demo.rar demo.r00 demo.r01; do head -c 120000 /dev/urandom > "$work/$volume"; done
(cd "$work" && cksfv -b demo.rar demo.r00 demo.r01 > demo.sfv)
cp "$work/demo.r00" "$iso"; upload "${iso}demo.r00" bob Couriers         # before the SFV: waits untested
cp "$work/demo.sfv" "$iso"; upload "${iso}demo.sfv" alice Racers        # tests it, lists what is missing
cp "$work/demo.r01" "$iso"; printf 'XXXX' | dd of="${iso}demo.r01" bs=1 seek=1000 conv=notrunc status=none
upload "${iso}demo.r01" alice Racers                                     # damaged in transfer: bad
cp "$work/demo.r01" "$iso"; upload "${iso}demo.r01" alice Racers        # sent again: good
cp "$work/demo.rar" "$iso"; upload "${iso}demo.rar" bob Couriers        # completes the release

# --- MP3: two tracks made by lame, with their SFV ---
mp3_release=Demo_Artist-Demo_Album-2026-DEMO
mp3="${site}ftp/mp3/$mp3_release/"
mkdir -p "$mp3"
own "${mp3%/}" bob Couriers
for track in 1 2; do
  # One second of 16-bit stereo noise at 44.1 kHz behind its WAV header.
  printf 'RIFF\x34\xB1\x02\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00data\x10\xB1\x02\x00' \
    > "$work/track$track.wav"
  head -c 176400 /dev/urandom >> "$work/track$track.wav"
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
show "section folders (an incomplete marker would stand beside its release)"
ls -A "${site}ftp/apps" "${site}ftp/iso" "${site}ftp/mp3"
show "announce lines for the IRC bot (sitebot/announce.txt; ^B bold, ^C colour)"
readable < "$site/sitebot/announce.txt"
credits() { tr -d '\r' < "$site/raiden/users.txt" | cut -d: -f1,16; }
show "credits (field 16) in raiden/users.txt: alice paid back the damaged volume"
credits

# --- Tolmar: SITE commands of a nuker (alice, level 0) in the MP3 section ---
cp "$build/bin/Tolmar" "$site/bin/"
sed "s#@SITE@#$site#g" "$examples/site/Tolmar.ini.in" > "$site/bin/Tolmar.ini"
mkdir -p "$site"{tools,ftp/requests}
# Starts Tolmar with the server's seven-field argument line in the MP3 section; prints its reply.
site_command() {  # command text
  local word=${1%% *}
  event=$((event + 1))
  (cd "$site/tolmar" && "$site/bin/Tolmar" "\"alice\"|\"Racers\"|\"0\"|\"demo\"|\"$event\"|\"${site}ftp/mp3\"|\"$1\"")
  readable < "$site/raiden/Output/site-${word^^}.$event"
}
announced=$(wc -l < "$site/sitebot/announce.txt")
show "SITE NUKE $mp3_release 3 bad.tags"
site_command "NUKE $mp3_release 3 bad.tags"
show "ftp/mp3 after the nuke, the marker folder and its credits file"
ls -A "${site}ftp/mp3"
nuked="${site}ftp/mp3/[NUKED]-$mp3_release-[NUKED]"
for marker in "$nuked"/NUKED*; do printf '%s/.creds:\n' "${marker##*/}"; readable < "$marker/.creds"; done
show "credits after the nuke: each uploader lost his megabytes times 3"
credits
show "SITE UNNUKE $mp3_release tags were fine"
site_command "UNNUKE $mp3_release tags were fine"
show "credits after the unnuke: exactly what was taken is back"
credits
show "SITE NUKES"
site_command "NUKES"
show "SITE UNNUKES"
site_command "UNNUKES"
show "announce lines of the nuke and the unnuke"
tail -n +$((announced + 1)) "$site/sitebot/announce.txt" | readable
printf '\n(the demo site is in %s)\n' "$site"
