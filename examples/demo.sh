#!/usr/bin/env bash
# Lays out the sample site in <build>/demo-site, sends three uploads of a release through Brenvik as
# the server would (a good archive, a damaged one, an upload into a section's root) and shows what
# Brenvik left behind.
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

release="${site}ftp/apps/Demo.App.v1.0-DEMO/"
mkdir -p "$release"
printf 'Demo App v1.0 (1/2)\r\n' > "$site/work/file_id.diz"
printf 'Demo App v1.0\r\ngenre: tools\r\n' > "$site/work/demo.nfo"
head -c 200000 /dev/urandom > "$site/work/payload.bin"
(cd "$site/work" && zip -q "${release}demo.zip" file_id.diz demo.nfo payload.bin)
(cd "$site/work" && zip -q -0 "${release}demo2.zip" payload.bin)
# Damage the stored data of the second volume: its CRC no longer matches.
printf '\377\377\377\377' | dd of="${release}demo2.zip" bs=1 seek=5000 conv=notrunc status=none
sqlite3 "$site/tolmar/Tolmar.mdb" \
  "INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID) VALUES ('demo2.zip', 'bob', 'Racers', datetime('now'), 0);"
echo 'x' > "${site}ftp/apps/root-upload.zip"

upload() {  # full path, user, event id
  local path=$1 name=${1##*/} folder=${1%/*}/ extension=".${1##*.}"
  (cd "$site" && "$site/bin/Brenvik" "\"$path\"|\"$folder\"|\"${extension^^}\"|\"$name\"|\"$2\"|\"Racers\"|\"850\"|\"$3\"|\"1:3\"")
}

upload "${release}demo.zip" alice 101
upload "${release}demo2.zip" bob 102
upload "${site}ftp/apps/root-upload.zip" bob 103

show() { printf '\n== %s\n' "$1"; }
for id in 101 102 103; do
  show "reply to the server for event $id (raiden/Output/ask-onFileUploaded.$id)"
  tr -d '\r' < "$site/raiden/Output/ask-onFileUploaded.$id"
done
show "announce lines for the IRC bot (sitebot/announce.txt; ^B is IRC bold)"
tr -d '\r' < "$site/sitebot/announce.txt" | sed 's/\x02/^B/g'
show "release folder ftp/apps/Demo.App.v1.0-DEMO/"
ls -A "$release"
show "site NFO stamped into demo.zip"
unzip -p "${release}demo.zip" demosite.nfo | tr -d '\r'
show "credits (field 16) in raiden/users.txt: bob paid 3 x the bad volume"
tr -d '\r' < "$site/raiden/users.txt" | cut -d: -f1,16
show "dupe rows left in tolmar/Tolmar.mdb"
sqlite3 "$site/tolmar/Tolmar.mdb" "SELECT fileName FROM dupelistfile;"
printf '\n(the demo site is in %s)\n' "$site"
