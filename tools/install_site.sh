#!/usr/bin/env bash
# Lays out a script folder from a build (make install DIR=... calls it with the release build):
#
#   tools/install_site.sh <build folder> <script folder>
#
# - the seven programs and the ZIP and MP3 reader, replaced on every install (each through a new file
#   renamed into place, so a program the server is running goes on undisturbed);
# - tolmarMsg, the name the wizard's login, logout and pre-cwd registrations start: Tolmar, which
#   answers those events itself, under a second name (a link);
# - zip, which Brenvik starts to add the site NFO to a good ZIP release (Brenvik.ini [NFO]
#   AllowSiteNFO), looked for in the script folder before the PATH the server gives it: a link to the
#   system's (ZIP tests and NFO views use the programs' own reader, no outside unzip);
# - the delivered Brenvik.ini and Tolmar.ini (every key; owner-only);
# - the folders the programs write into: check/ (upload records), dupelist/ (list files), pre/ (pre
#   info files), temp/ (work folders of NFO views). No request folder: the site's is among its sections
#   (the administrator picks it in the wizard, whose folder picker opens in the script folder, where a
#   folder named for requests would be picked in its place).
# Never replaces a file that is there but a program: the administrator's INI files, links and data
# stay, and each one kept is named. The databases are made by `make databases` (Makefile).
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <build folder> <script folder>" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
script=$(cd "$2" && pwd)

for folder in check dupelist pre temp; do
  if [[ -d $script/$folder ]]; then echo "kept $script/$folder/"; else mkdir "$script/$folder" && echo "made $script/$folder/"; fi
done

# install_program <built file> <name in the script folder>
install_program() {
  [[ -x $1 ]] || { echo "$1 is not built" >&2; return 1; }
  local fresh
  fresh=$(mktemp "$script/.$2.XXXXXX")
  cp "$1" "$fresh"
  chmod 755 "$fresh"
  mv -f "$fresh" "$script/$2"
  echo "installed $script/$2"
}
for program in Brenvik Tolmar Corvek Pelvane Sundrel Mirrat Ardwyn; do install_program "$build/bin/$program" "$program"; done
install_program "$build/libexec/site_media_reader" site_media_reader

# link <name> <target>: a link in the script folder, unless something of that name is there.
link() {
  if [[ -e $script/$1 || -L $script/$1 ]]; then echo "kept $script/$1"; return; fi
  ln -s "$2" "$script/$1"
  echo "linked $script/$1 -> $2"
}
link tolmarMsg Tolmar
if found=$(command -v zip); then link zip "$found"; else echo "zip is not installed: Brenvik needs it to add the site NFO to ZIP releases (make install installs it)" >&2; fi

"$build/libexec/new_site_files" "$script"
