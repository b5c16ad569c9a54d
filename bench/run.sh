#!/usr/bin/env bash
# What a busy site feels: the cost of a CRC check of one large volume, and the cost of starting each
# event program on a real event, each as a ratio to its yardstick, all from one run (these machines
# are noisy: run it when the machine is quiet).
#
#   bench/run.sh [size] [runs]
#
# size: the volume's size, with an optional IEC suffix (256M, 1G); 256M by default.
# runs: how many times each start-up is timed; 200 by default (the CRC timings run a tenth as often).
# JOBS in the environment: the build's parallel jobs, as the Makefile takes it; every core by default
# (JOBS=2 bench/run.sh builds gently on a server that also serves a site). BEFORE in the environment: a
# revision whose Corvek and Pelvane the current ones are counted against (below).
#
# Builds the event programs in release mode in build-bench/ of the source tree, lays out a sample
# site in a temporary folder (removed on exit) and times with hyperfine (no shell between):
#   - Brenvik checking the volume with its own CRC, against `dd bs=1M` reading it once from the page
#     cache; `rhash --crc32` and `cksfv` on the same file beside it;
#   - against /bin/true started in turn with each, Tolmar answering SITE HELP2 and each program on
#     the event a site sees most, with a new name every run (one run per name): Brenvik answered
#     with the server's CRC for the first volume of a new release, Corvek allowing a new release,
#     Pelvane a new archive, Sundrel deleting a release with its dupe rows, Mirrat a file with its row;
#     beside each, the same event run again (the dupe refusal, the deletes that find no row), and the
#     hook's database work alone (bench/database_floor.cpp), what no change outside the database
#     layer can go below; beside Brenvik, the writes and locks its check must make alone
#     (bench/check_floor.cpp), against which Brenvik is measured too;
#   - Brenvik checking a volume again in a release whose upload record holds 1,000 lines and in one
#     whose record holds 32,000, and in a release of a section of 100 releases and of ones of 2,000,
#     20,000 and 80,000 (each with its incomplete marker and rows in the section's control record;
#     another uploader at every check, so that the marker's row changes every time), the sizes and
#     /bin/true started in turn: what a check's cost does as a record and a section grow; beside the
#     sections, what a check must do more in a larger one, alone (bench/check_floor.cpp --section: the
#     marker's row changed in the section's control record, the marker stamped), and the least ratio
#     that leaves Brenvik;
#   - Tolmar's NUKE, UNNUKE, WIPE and WIPENUKES of a release of 20 files in the sections of 100 and of
#     80,000 releases, counted in instructions by callgrind (the median of three rounds each), the
#     larger against the smaller, in two layouts: the files of two uploaders with two users in the
#     user file, and of eight uploaders among 400 users; beside them the section listed and its record
#     read alone (bench/section_floor.cpp), what any command that renames or deletes a release there
#     must do, and the least ratio that leaves each command; and WIPENUKES' peak memory in both
#     sections;
#   - with BEFORE in the environment (a revision of this repository, such as 7af32ba), Corvek and
#     Pelvane on one event each, counted by callgrind, against the same programs of that revision
#     built the same way in build-bench-before/;
#   - the four hooks again with 200000 rows in each dupe table, against the same events on the
#     nearly empty tables;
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
jobs=${JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "JOBS must be a number of jobs, not \"$jobs\"" >&2; exit 2; }
for tool in hyperfine cksfv /usr/bin/time valgrind; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: run make test or make deps" >&2; exit 1; }
done

build="$source_dir/build-bench"
echo "building in release mode in $build..."
mkdir -p "$build"
if ! { cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSITE_WIZARD=OFF -DSITE_TESTS=OFF &&
       cmake --build "$build" -j "$jobs" --target Brenvik Tolmar Corvek Pelvane Sundrel Mirrat new_site_files database_floor check_floor section_floor; } > "$build/bench-build.log" 2>&1; then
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
  sqlite3 "$site/tolmar/$database" < "$source_dir/platform/schema.sql" > /dev/null
done

volume_name=bench.rar
volume="$site/work/$volume_name"
echo "making a volume of $size bytes..."
head -c "$size" /dev/urandom > "$volume"
sfv_text=$(cd "$site/work" && cksfv "$volume_name")
crc=$(awk '!/^;/ && NF { crc = $NF } END { print toupper(crc) }' <<< "$sfv_text")
[[ $crc =~ ^[0-9A-F]{8}$ ]] || { echo "cksfv gave no CRC for the volume" >&2; exit 1; }
# The volume is the first of ten: an upload is one step of a race, not its end.
for volume_number in 0 1 2 3 4 5 6 7 8; do sfv_text+=$'\n'"bench.r0$volume_number 0000000$volume_number"; done

# fields <field>...: the server's argument line, each field quoted, joined by "|".
fields() { local line="" field; for field in "$@"; do line+="${line:+|}\"$field\""; done; printf '%s' "$line"; }
# The Brenvik argument line of an upload: nine fields, the server's CRC as tenth when given; alice of
# Racers uploads unless another user is given.
upload_line() {  # <full path> <event id> [server CRC] [user]
  local path=$1 name=${1##*/} folder=${1%/*}/ extension=".${1##*.}"
  fields "$path" "$folder" "${extension^^}" "$name" "${4:-alice}" Racers 850 "$2" 1:3 ${3:+"$3"}
}
# A release folder of its own with its SFV uploaded first, as the server would; the volume linked in.
release_of() {  # <release word> <event id of the SFV upload> [section folder, ftp/iso by default]
  local release="${3:-$site/ftp/iso}/Bench.$1-GRP"
  mkdir -p "$release"
  printf '%s\n' "$sfv_text" | sed 's/$/\r/' > "$release/bench.sfv"
  (cd "$site" && bin/Brenvik "$(upload_line "$release/bench.sfv" "$2")" > /dev/null 2>&1)
  ln "$volume" "$release/$volume_name"
  echo "$release/$volume_name"
}
# More ISO sections, one of each size (in releases), each with a list of its own.
section_sizes=(100 2000 20000 80000)
section_paths="" section_lists="" iso_sections=1
for releases in "${section_sizes[@]}"; do
  iso_sections=$((iso_sections + 1))
  section_paths+="\nisoPath$iso_sections=$site/ftp/sec$releases/|SEC$releases|0"
  section_lists+="\niSOList$iso_sections=sec$releases.txt"
done
sed -i "s#^nbisoPath=1\r\?\$#nbisoPath=$iso_sections#; s#^isoPath1=.*#&$section_paths#; s#^iSOList1=.*#&$section_lists#" \
  "$site/bin/Brenvik.ini"
# The sections NUKE and UNNUKE are counted in are Tolmar's sections too.
nuke_sizes=(100 80000)
tolmar_paths=$(awk -F= '/^nbPaths=/ { print $2 + 0 }' "$site/bin/Tolmar.ini")
tolmar_section_lines=""
for releases in "${nuke_sizes[@]}"; do
  tolmar_paths=$((tolmar_paths + 1))
  tolmar_section_lines+="\nPath$tolmar_paths=$site/ftp/sec$releases|/sec$releases|SEC$releases|3|1|0"
done
sed -i "s#^nbPaths=[0-9]*#nbPaths=$tolmar_paths#; /^Path$((tolmar_paths - ${#nuke_sizes[@]}))=/s#.*#&$tolmar_section_lines#" "$site/bin/Tolmar.ini"
computed=$(release_of Computed 101)
given=$(release_of Given 102)
echo "making $runs releases with their SFV..."
for ((n = 1; n <= runs; n++)); do release_of "New$n" 103 > /dev/null; release_of "Floor$n" 104 > /dev/null; done

# The releases checked again as their record and their section grow. Each record holds other volumes of
# one group (a race's usual record) besides the volume; each section holds its release among fillers
# the way a site holds them: a folder, its incomplete marker and both their rows in the section's
# control record.
record_sizes=(1000 32000)
echo "making releases with ${record_sizes[*]} recorded lines and in sections of ${section_sizes[*]} releases..."
for lines in "${record_sizes[@]}"; do
  release_of "Record$lines" 105 > /dev/null
  awk -v lines="$lines" 'BEGIN { for (n = 1; n <= lines; n++) printf "racer%d|old%d.r00|65536|Racers|850|1:3|00000000\r\n", n % 5, n }' \
    > "$site/check/Bench.Record$lines-GRP.crc"
done
for releases in "${section_sizes[@]}"; do
  section="$site/ftp/sec$releases"
  mkdir -p "$section"
  (cd "$section" && seq -f "Filler%g-GRP" 1 $((releases - 1)) | xargs mkdir && seq -f "Filler%g-GRP.--INCOMPLETE" 1 $((releases - 1)) | xargs touch)
  awk -v count=$((releases - 1)) 'BEGIN { for (n = 1; n <= count; n++) {
      printf "Filler%d-GRP\tbob\tCrew\t777\t0\r\nFiller%d-GRP.--INCOMPLETE\tbob\tCrew\t544\t0\r\n", n, n } }' \
    > "$section/.raidenftpd.acl"
  release_of Section 106 "$section" > /dev/null
done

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
# time_in_turn <label> <program> <argument, may hold {n}> <first> <last>: the program and /bin/true
# (which ignores the argument) started in turn, once each for every n from first to last, so a load
# that comes and goes weighs on both alike; with {n} in the argument every run has a new name. The
# medians go into medians.csv as <label> and <label>-true.
time_in_turn() {
  local csv="$site/work/hyperfine.csv"
  hyperfine -N --style none --runs 1 -L program "/bin/true,$2" -L n "$(seq -s, "$4" "$5")" --export-csv "$csv" \
    "{program} '$3'" > /dev/null
  # Fields counted from the end (the command text may hold commas): the median, then the program.
  local program suffix
  for program in /bin/true "$2"; do
    [[ $program == /bin/true ]] && suffix=-true || suffix=
    awk -F, -v program="$program" 'NR > 1 && $NF == program { print $(NF - 6) }' "$csv" | sort -g |
      awk -v label="$1$suffix" '{ value[NR] = $1 }
        END { print label "," (NR % 2 ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2) }' >> "$medians"
  done
}
median_of() { awk -F, -v label="$1" '$1 == label { print $2 }' "$medians"; }
# time_sizes <label> <program> <arguments holding {size}, each single-quoted> <size>...: the program on
# the arguments for each size, every size and /bin/true started in turn, once each per run; the
# medians go into medians.csv as <label>-<size> and <label>-<size>-true.
time_sizes() {
  local csv="$site/work/hyperfine.csv" label=$1 timed=$2 arguments=$3
  shift 3
  hyperfine -N --style none --runs 1 -L program "/bin/true,$timed" -L size "$(IFS=,; echo "$*")" \
    -L n "$(seq -s, 1 "$runs")" --export-csv "$csv" "{program} $arguments" > /dev/null
  # Counted from the end (the command text may hold commas): median, then the parameters n, program, size.
  local size program suffix
  for size in "$@"; do
    for program in /bin/true "$timed"; do
      [[ $program == /bin/true ]] && suffix=-true || suffix=
      awk -F, -v program="$program" -v size="$size" 'NR > 1 && $(NF - 1) == program && $NF == size { print $(NF - 7) }' "$csv" |
        sort -g | awk -v label="$label-$size$suffix" '{ value[NR] = $1 }
          END { print label "," (NR % 2 ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2) }' >> "$medians"
    done
  done
}

echo "timing (each start-up $runs times, each CRC $crc_runs times)..."
cat "$volume" > /dev/null  # into the page cache
crc_commands=(
  "dd=$(command_of dd "if=$volume") of=/dev/null bs=1M"
  "brenvik-crc=$(command_of "$site/bin/Brenvik" "$(upload_line "$computed" 201)")"
  "cksfv=cksfv -q $volume"
)
if command -v rhash > /dev/null; then crc_commands+=("rhash=rhash --crc32 $volume"); fi
(cd "$site" && time_commands "$crc_runs" "${crc_commands[@]}")

iso="$site/ftp/iso"
# The hooks' event lines; {n} is the run's number. The answers of each kind go to their own event id.
corvek_line() { fields alice Racers "$iso/Bench.$1-GRP" "$2"; }
pelvane_line() { fields alice Racers "$iso/Bench.Given-GRP/$1.r00" "$1.r00" .r00 "$2"; }
sundrel_line() { fields alice Racers "$iso/Bench.$1-GRP" "$2"; }
mirrat_line() { fields alice Racers "$iso/Bench.Given-GRP/$1.r01" "$1.r01" .r01 "$2" 1 1:3; }
# seed_rows <first> <last> [word]: the dupe rows of the releases Gone<word><n> and the files
# old<word><n>.r01 that Sundrel and Mirrat (or their database work alone) delete.
seed_rows() {
  local range="WITH RECURSIVE n(i) AS (SELECT $1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)" word=${3-}
  sqlite3 "$site/tolmar/Tolmar.mdb" \
    "$range INSERT INTO dupelistdir (dirName, dirOwner, dirGroup, dirDate, dirSection)
       SELECT 'Bench.Gone$word' || i || '-GRP', 'bob', 'Crew', '2026-01-01 00:00:00', 'ISO' FROM n;
     $range INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID)
       SELECT 'old$word' || i || '.r01', 'bob', 'Crew', '2026-01-01 00:00:00', 0 FROM n;"
  sqlite3 "$site/tolmar/dupeDB.mdb" \
    "$range INSERT INTO releases (dirDate, dirName, dirOwner, dirGroup, dirSection)
       SELECT '2026-01-01 00:00:00', 'Bench.Gone$word' || i || '-GRP', 'bob', 'Crew', 'ISO' FROM n;"
}
# time_hooks <first> <last> <suffix>: each hook's real event for n = first..last, labelled <hook><suffix>.
time_hooks() {
  time_in_turn "corvek$3" "$site/bin/Corvek" "$(corvek_line 'Made{n}' 301)" "$1" "$2"
  time_in_turn "pelvane$3" "$site/bin/Pelvane" "$(pelvane_line 'new{n}' 302)" "$1" "$2"
  time_in_turn "sundrel$3" "$site/bin/Sundrel" "$(sundrel_line 'Gone{n}' 303)" "$1" "$2"
  time_in_turn "mirrat$3" "$site/bin/Mirrat" "$(mirrat_line 'old{n}' 304)" "$1" "$2"
}

# time_floors: each hook's database work alone, for the same kind of event (new names, rows to delete).
floor="$build/libexec/database_floor"
time_floors() {
  time_in_turn corvek-floor "$floor" "Corvek:Bench.Floor{n}-GRP" 1 "$runs"
  time_in_turn pelvane-floor "$floor" "Pelvane:floor{n}.r00" 1 "$runs"
  time_in_turn sundrel-floor "$floor" "Sundrel:Bench.GoneFloor{n}-GRP" 1 "$runs"
  time_in_turn mirrat-floor "$floor" "Mirrat:oldFloor{n}.r01" 1 "$runs"
}

seed_rows 1 "$runs"
seed_rows 1 "$runs" Floor
tolmar_line=$(fields alice Racers 0 bench 305 "$iso" HELP2)
(
  cd "$site/tolmar"
  time_in_turn tolmar-help2 "$site/bin/Tolmar" "$tolmar_line" 1 "$runs"
  time_in_turn brenvik-new "$site/bin/Brenvik" "$(upload_line "$iso/Bench.New{n}-GRP/$volume_name" 202 "$crc")" 1 "$runs"
  time_in_turn brenvik-floor "$build/libexec/check_floor" "$iso/Bench.Floor{n}-GRP/$volume_name" 1 "$runs"
  time_hooks 1 "$runs" ""
  time_floors
  # The same events again: the name is a dupe now, or its rows are gone.
  time_in_turn brenvik-again "$site/bin/Brenvik" "$(upload_line "$given" 212 "$crc")" 1 "$runs"
  time_in_turn corvek-again "$site/bin/Corvek" "$(corvek_line Made1 311)" 1 "$runs"
  time_in_turn pelvane-again "$site/bin/Pelvane" "$(pelvane_line new1 312)" 1 "$runs"
  time_in_turn sundrel-again "$site/bin/Sundrel" "$(sundrel_line Gone1 313)" 1 "$runs"
  time_in_turn mirrat-again "$site/bin/Mirrat" "$(mirrat_line old1 314)" 1 "$runs"
  # Checked once before the timing, so every timed check finds its volume recorded: the record keeps
  # its size and the section its count.
  for lines in "${record_sizes[@]}"; do
    ../bin/Brenvik "$(upload_line "$iso/Bench.Record$lines-GRP/$volume_name" 205 "$crc")" > /dev/null
  done
  for releases in "${section_sizes[@]}"; do
    ../bin/Brenvik "$(upload_line "$site/ftp/sec$releases/Bench.Section-GRP/$volume_name" 206 "$crc")" > /dev/null
  done
  time_sizes brenvik-record "$site/bin/Brenvik" "'$(upload_line "$iso/Bench.Record{size}-GRP/$volume_name" 2{n} "$crc")'" \
    "${record_sizes[@]}"
  # Another uploader at every check (racer1, racer2...): the marker's row in the section's record
  # changes every time, as on a site where a team races.
  time_sizes brenvik-section "$site/bin/Brenvik" \
    "'$(upload_line "$site/ftp/sec{size}/Bench.Section-GRP/$volume_name" 3{n} "$crc" 'racer{n}')'" "${section_sizes[@]}"
  # What a check must do more in a larger section, alone: the marker's row changed, the marker stamped.
  time_sizes section-floor "$build/libexec/check_floor" "'--section' '$site/ftp/sec{size}/Bench.Section-GRP.--INCOMPLETE' 'floor{n}'" \
    "${section_sizes[@]}"
)

# The answers the runs gave: every new name was allowed ("1"), every name again refused ("0").
answers() { grep -c "^$2" "$site/raiden/Output/$1" 2> /dev/null || true; }
for reply in ask-Corvek.301 ask-Pelvane.302 ask-Mirrat.304; do
  [[ $(answers "$reply" 0) == 0 && $(answers "$reply" 1) -ge $runs ]] ||
    { echo "$reply: not every new name was allowed, the timing is not of allowed events" >&2; exit 1; }
done
for reply in ask-Corvek.311 ask-Pelvane.312; do
  [[ $(answers "$reply" 1) == 0 ]] || { echo "$reply: a dupe was allowed" >&2; exit 1; }
done
[[ -s $site/raiden/Output/site-HELP2.305 ]] || { echo "Tolmar gave no HELP2 answer" >&2; exit 1; }
[[ $(ls "$site"/check/Bench.Floor*-GRP.crc | wc -l) -ge $runs ]] || { echo "the check's writes alone did not all run" >&2; exit 1; }
left=$(sqlite3 "$site/tolmar/Tolmar.mdb" "SELECT (SELECT count(*) FROM dupelistdir WHERE dirName LIKE 'Bench.Gone%')
                                              + (SELECT count(*) FROM dupelistfile WHERE fileName LIKE 'old%')")
floor_rows=$(sqlite3 "$site/tolmar/Tolmar.mdb" "SELECT count(*) FROM dupelistdir WHERE dirName LIKE 'Bench.Floor%'")
[[ $floor_rows == "$runs" ]] || { echo "the database work alone made $floor_rows rows, not $runs" >&2; exit 1; }
[[ $left == 0 ]] || { echo "Sundrel and Mirrat left $left of the rows they were to delete" >&2; exit 1; }

# NUKE, UNNUKE, WIPE and WIPENUKES of a release of 20 files (each file with its row, the release with its
# row in the section's record) in the sections of 100 and of 80,000 releases, the Brenvik timings there
# done; each command's instructions as callgrind counts them, the median of three rounds. Two layouts:
# the files of two uploaders with the sample's two users in the user file, and the files of eight
# uploaders among 400 users.
nuke_rounds=3
# instructions <output file> <program> <argument>: the instructions callgrind counted for one run.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "${@:2}" 2> "$1" > /dev/null
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$1" | tail -n 1
}
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
# nuke_release <section> <release> <uploaders>: the release with 20 files of 64 KiB to 1.25 MiB, each
# with its row, the release with its row at the end of the section's record.
nuke_release() {
  local release="$1/$2" file owner
  mkdir "$release"
  for file in $(seq -w 1 20); do
    head -c $((10#$file * 65536)) /dev/zero > "$release/nuke.r$file"
    if (($3 == 2)); then
      if ((10#$file % 2)); then owner="alice\tRacers"; else owner="bob\tCrew"; fi
    else
      owner="user$((10#$file % $3))\tCrew"
    fi
    printf "nuke.r$file\t$owner\t766\t1\r\n" >> "$release/.raidenftpd.acl"
  done
  printf '%s\talice\tRacers\t777\t0\r\n' "$2" >> "$1/.raidenftpd.acl"
}
# tolmar <id> <section> <command> [measure...]: Tolmar run on the command in the section, under the
# measuring program given; its answer must begin with <answer> (in $answer).
tolmar() {
  local id=$1 section=$2 command=$3 word=${3%% *}
  shift 3
  (cd "$site/tolmar" && "$@" "$site/bin/Tolmar" "$(fields alice Racers 0 bench "$id" "$section" "$command")")
  head -n 1 "$site/raiden/Output/site-$word.$id" | grep -q "^$answer" ||
    { echo "$command in $section did not answer \"$answer\":" >> "$site/work/failed.txt"; cat "$site/raiden/Output/site-$word.$id" >> "$site/work/failed.txt"; }
}
# count_commands <layout> <uploaders> <release>: the four commands' counts in both sections, into
# medians.csv as <command>-<layout>-<size>; WIPENUKES' peak memory as wipenukes-peak-<layout>-<size>.
count_commands() {
  local layout=$1 uploaders=$2 name=$3 releases section round count id
  local count_with=(instructions "$site/work/callgrind.txt")
  for releases in "${nuke_sizes[@]}"; do
    section="$site/ftp/sec$releases"
    nuke_release "$section" "$name" "$uploaders"
    local -A counts=()
    for ((round = 1; round <= nuke_rounds; round++)); do
      id="4$round$releases$layout"
      counts[nuke]+=" $(answer=" Nuke Completed\." tolmar "1$id" "$section" "NUKE $name 3 bench" "${count_with[@]}")"
      counts[unnuke]+=" $(answer=" UnNuke Completed\." tolmar "2$id" "$section" "UNNUKE $name bench" "${count_with[@]}")"
      counts[wipe]+=" $(answer=" Wipe completed\." tolmar "3$id" "$section" "WIPE $name" "${count_with[@]}")"
      # The release again, nuked (not counted), for WIPENUKES to delete with every nuked folder there.
      nuke_release "$section" "$name" "$uploaders"
      answer=" Nuke Completed\." tolmar "5$id" "$section" "NUKE $name 3 bench" > /dev/null
      counts[wipenukes]+=" $(answer=" Wipenukes completed\." tolmar "6$id" "$section" "WIPENUKES" "${count_with[@]}")"
      grep -q "^ Nuked Directories: 1 " "$site/raiden/Output/site-WIPENUKES.6$id" ||
        echo "WIPENUKES in $section did not delete the one nuked release" >> "$site/work/failed.txt"
      nuke_release "$section" "$name" "$uploaders"
    done
    for count in nuke unnuke wipe wipenukes; do
      # shellcheck disable=SC2086
      printf '%s-%s-%s,%s\n' "$count" "$layout" "$releases" "$(median3 ${counts[$count]})" >> "$medians"
    done
    # WIPENUKES' peak memory (maximum resident size), a nuked release there, outside callgrind.
    answer=" Nuke Completed\." tolmar "7$releases$layout" "$section" "NUKE $name 3 bench" > /dev/null
    answer=" Wipenukes completed\." tolmar "8$releases$layout" "$section" "WIPENUKES" /usr/bin/time -o "$site/work/peak.txt" -f %M > /dev/null
    printf 'wipenukes-peak-%s-%s,%s\n' "$layout" "$releases" "$(tail -n 1 "$site/work/peak.txt")" >> "$medians"
  done
}
echo "counting NUKE, UNNUKE, WIPE and WIPENUKES in sections of ${nuke_sizes[*]} releases under callgrind ($nuke_rounds rounds)..."
: > "$site/work/failed.txt"
for releases in "${nuke_sizes[@]}"; do
  floors=()
  for ((round = 1; round <= nuke_rounds; round++)); do
    floors+=("$(instructions "$site/work/callgrind.txt" "$build/libexec/section_floor" "$site/ftp/sec$releases")")
  done
  printf 'nuke-floor-%s,%s\n' "$releases" "$(median3 "${floors[@]}")" >> "$medians"
done
count_commands two 2 Bench.Nuke-GRP
# 400 users in the user file, the eight uploaders among them.
for ((user = 0; user < 398; user++)); do
  printf 'user%d:x:0:0:1:1:0:1:3:0:0:0:0:0:0:%d.00:0:0\n' "$user" $((1000 + user))
done >> "$site/raiden/users.txt"
count_commands eight 8 Bench.Wide-GRP
if [[ -s $site/work/failed.txt ]]; then cat "$site/work/failed.txt" >&2; exit 1; fi

# Corvek and Pelvane against their build before (BEFORE, a revision of this repository, built in release
# mode as above): each program on the same event, a new release and a new archive, with the same empty
# tables each time, counted by callgrind (the median of three rounds), both builds from one folder.
if [[ -n ${BEFORE-} ]]; then
  before_tree="$source_dir/build-bench-before/source" before_build="$source_dir/build-bench-before/build"
  echo "building Corvek and Pelvane of $BEFORE in release mode in $before_build..."
  rm -rf "$before_tree"
  mkdir -p "$before_tree"
  if ! { git -C "$source_dir" archive "$BEFORE" | tar -x -C "$before_tree" &&
         cmake -S "$before_tree" -B "$before_build" -DCMAKE_BUILD_TYPE=Release -DSITE_WIZARD=OFF -DSITE_TESTS=OFF &&
         cmake --build "$before_build" -j "$jobs" --target Corvek Pelvane; } > "$source_dir/build-bench-before/build.log" 2>&1; then
    tail -n 30 "$source_dir/build-bench-before/build.log" >&2
    exit 1
  fi
  mkdir -p "$site/count/bin" "$site/count/tables" "$site/count/work"
  cp "$site/bin/Brenvik.ini" "$site/bin/Tolmar.ini" "$site/count/bin/"
  for database in Tolmar.mdb dupeDB.mdb; do
    sqlite3 "$site/count/tables/$database" < "$source_dir/platform/schema.sql" > /dev/null
  done
  for round in 1 2 3; do
    for which in now before; do
      [[ $which == now ]] && from="$build/bin" || from="$before_build/bin"
      for hook in Corvek Pelvane; do
        cp "$from/$hook" "$site/count/bin/$hook"
        rm -f "$site/count/work/"*
        cp "$site/count/tables/"*.mdb "$site/count/work/"
        if [[ $hook == Corvek ]]; then line=$(corvek_line Counted 321); else line=$(pelvane_line counted 322); fi
        count=$(cd "$site/count/work" && instructions "$site/work/callgrind.txt" "$site/count/bin/$hook" "$line")
        grep -q "^1" "$site/raiden/Output/ask-$hook.32$([[ $hook == Corvek ]] && echo 1 || echo 2)" ||
          { echo "$hook of $which did not allow its new name" >&2; exit 1; }
        rm -f "$site/raiden/Output/ask-$hook.32"*
        printf '%s-%s-%s,%s\n' "${hook,,}" "$which" "$round" "$count" >> "$medians"
      done
    done
  done
  for hook in corvek pelvane; do
    for which in now before; do
      printf '%s-count-%s,%s\n' "$hook" "$which" "$(median3 "$(median_of "$hook-$which-1")" "$(median_of "$hook-$which-2")" \
        "$(median_of "$hook-$which-3")")" >> "$medians"
    done
  done
fi

large_rows=200000
echo "filling each dupe table with $large_rows rows..."
fill="WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $large_rows)"
sqlite3 "$site/tolmar/Tolmar.mdb" \
  "$fill INSERT INTO dupelistdir (dirName, dirOwner, dirGroup, dirDate, dirSection)
     SELECT 'Filler.' || i || '-GRP', 'filler', 'Fill', '2026-01-01 00:00:00', 'ISO' FROM n;
   $fill INSERT INTO dupelistfile (fileName, fileOwner, fileGroup, fileDate, dirID)
     SELECT 'filler' || i || '.r00', 'filler', 'Fill', '2026-01-01 00:00:00', i FROM n;"
sqlite3 "$site/tolmar/dupeDB.mdb" \
  "$fill INSERT INTO releases (dirDate, dirName, dirOwner, dirGroup, dirSection)
     SELECT '2026-01-01 00:00:00', 'Filler.' || i || '-GRP', 'filler', 'Fill', 'ISO' FROM n;"
seed_rows $((runs + 1)) $((2 * runs))
(cd "$site/tolmar" && time_hooks $((runs + 1)) $((2 * runs)) "-large")

peak_kb=$(cd "$site" && /usr/bin/time -f %M "$site/bin/Brenvik" "$(upload_line "$computed" 203)" 2>&1 > /dev/null | tail -n 1)

ms() { awk -v s="$1" 'BEGIN { printf "%8.2f ms", s * 1000 }'; }
ratio() {  # <label> <median> <yardstick median> [target]
  awk -v label="$1" -v m="$2" -v y="$3" -v target="${4-}" 'BEGIN {
    r = m / y
    printf "  %-40s %8.2f ms  %6.2fx", label, m * 1000, r
    if (target != "") printf "  (target <= %sx: %s)", target, r <= target + 0 ? "met" : "NOT met"
    printf "\n" }'
}
# start_up <label> <key> [target]: the key's median against the /bin/true runs started in turn with it.
start_up() { ratio "$1" "$(median_of "$2")" "$(median_of "$2-true")" "${3-}"; }
# large_tables <label> <key>: the event on the full tables against the same event on the nearly empty
# ones, each taken against its own /bin/true runs.
large_tables() {
  local large empty
  large=$(awk -v m="$(median_of "$2-large")" -v y="$(median_of "$2-large-true")" 'BEGIN { print m / y }')
  empty=$(awk -v m="$(median_of "$2")" -v y="$(median_of "$2-true")" 'BEGIN { print m / y }')
  awk -v label="$1" -v m="$(median_of "$2-large")" -v large="$large" -v empty="$empty" 'BEGIN {
    r = large / empty
    printf "  %-40s %8.2f ms  %6.2fx  (target <= 1.3x: %s)\n", label, m * 1000, r, r <= 1.3 ? "met" : "NOT met" }'
}
# grows <label> <key> <small size> <large size> <target>: the check at the large size against the small
# one, each taken against its own /bin/true runs.
grows() {
  awk -v label="$1" -v small="$(median_of "$2-$3")" -v small_true="$(median_of "$2-$3-true")" \
    -v large="$(median_of "$2-$4")" -v large_true="$(median_of "$2-$4-true")" -v target="$5" 'BEGIN {
      r = (large / large_true) / (small / small_true)
      printf "  %-40s %8.2f ms  %8.2f ms  %6.2fx  (target <= %sx: %s)\n", label, small * 1000, large * 1000, r, target,
        r <= target + 0 ? "met" : "NOT met" }'
}
dd_median=$(median_of dd)
printf '\nvolume: %s bytes in the page cache, CRC %s; medians of hyperfine runs\n' "$size" "$crc"
printf '\nCRC check of the volume, against one read of it (dd bs=1M: %s)\n' "$(ms "$dd_median")"
ratio "Brenvik, its own CRC" "$(median_of brenvik-crc)" "$dd_median" 1.3
for peer in rhash cksfv; do
  median=$(median_of "$peer")
  [[ -z $median ]] && { printf '  %-40s (not installed)\n' "$peer"; continue; }
  ratio "$peer (peer)" "$median" "$dd_median"
done
printf '\nStart-up on a real event, a new name every run, against /bin/true started in turn with it\n'
printf '(/bin/true: %s with the first)\n' "$(ms "$(median_of tolmar-help2-true)")"
start_up "Tolmar, SITE HELP2" tolmar-help2 2.0
start_up "Brenvik, a new release, server's CRC" brenvik-new 2.0
start_up "  the same upload again" brenvik-again
start_up "  its writes and locks alone" brenvik-floor
# Each taken against its own /bin/true runs, which were started in turn with it.
awk -v label="  Brenvik against its writes and locks" -v m="$(median_of brenvik-new)" -v t="$(median_of brenvik-new-true)" \
  -v f="$(median_of brenvik-floor)" -v ft="$(median_of brenvik-floor-true)" 'BEGIN {
    r = (m / t) / (f / ft)
    printf "  %-40s %8.2f ms  %6.2fx  (target <= 1.6x: %s)\n", label, m * 1000, r, r <= 1.6 ? "met" : "NOT met" }'
start_up "Corvek, a new release allowed" corvek 1.6
start_up "  a dupe refused" corvek-again
start_up "  its database work alone" corvek-floor
start_up "Pelvane, a new archive allowed" pelvane 1.6
start_up "  a dupe refused" pelvane-again
start_up "  its database work alone" pelvane-floor
start_up "Sundrel, a release and its rows deleted" sundrel 1.6
start_up "  again, no rows left" sundrel-again
start_up "  its database work alone" sundrel-floor
start_up "Mirrat, a file and its row deleted" mirrat 1.6
start_up "  again, no row left" mirrat-again
start_up "  its database work alone" mirrat-floor
printf '\nThe check as its record and its section grow (a volume checked again): smaller, larger, ratio\n'
grows "Brenvik, 1,000 and 32,000 recorded lines" brenvik-record 1000 32000 6
grows "Brenvik, sections of 100 and 2,000" brenvik-section 100 2000 1.15
grows "Brenvik, sections of 100 and 20,000" brenvik-section 100 20000 1.15
grows "Brenvik, sections of 100 and 80,000" brenvik-section 100 80000 1.5
# bounded_by_floor <label> <large size> <target>: the ratio Brenvik would show if a larger section cost
# it only what the marker row's change alone costs more there (check_floor --section), each taken
# against its own /bin/true runs: a target below it cannot be met by any check of this design.
bounded_by_floor() {
  awk -v label="$1" -v check="$(median_of brenvik-section-100)" -v check_true="$(median_of brenvik-section-100-true)" \
    -v small="$(median_of section-floor-100)" -v small_true="$(median_of section-floor-100-true)" \
    -v large="$(median_of "section-floor-$2")" -v large_true="$(median_of "section-floor-$2-true")" -v target="$3" 'BEGIN {
      c = check / check_true; r = (c + large / large_true - small / small_true) / c
      printf "  %-40s %8.2f ms  %8.2f ms  %6.2fx  (target <= %sx: %s)\n", label, small * 1000, large * 1000, r, target,
        r <= target + 0 ? "below" : "ABOVE" }'
}
printf '  the change of the marker row alone (check_floor --section), and the least ratio it leaves Brenvik:\n'
bounded_by_floor "  sections of 100 and 20,000" 20000 1.15
bounded_by_floor "  sections of 100 and 80,000" 80000 1.5
# counted <label> <key> <target>: the command in the section of 80,000 against the one of 100, in
# instructions.
counted() {
  awk -v label="$1" -v small="$(median_of "$2-100")" -v large="$(median_of "$2-80000")" -v target="$3" 'BEGIN {
    r = large / small
    printf "  %-40s %8.1f M  %8.1f M  %6.2fx  (target <= %sx: %s)\n", label, small / 1e6, large / 1e6, r, target,
      r <= target + 0 ? "met" : "NOT met" }'
}
# counted_floor <label> <key> <target>: the ratio the command would show if the larger section cost it
# only what listing the section and reading its record cost more there (section_floor): a target below
# it cannot be met by a command that lists the section and reads its record.
counted_floor() {
  awk -v label="$1" -v command="$(median_of "$2-100")" -v small="$(median_of nuke-floor-100)" \
    -v large="$(median_of nuke-floor-80000)" -v target="$3" 'BEGIN {
      r = (command + large - small) / command
      printf "  %-40s %8.1f M  %8.1f M  %6.2fx  (target <= %sx: %s)\n", label, small / 1e6, large / 1e6, r, target,
        r <= target + 0 ? "below" : "ABOVE" }'
}
# peak <label> <layout>: WIPENUKES' peak memory in the section of 80,000 against the one of 100.
peak() {
  awk -v label="$1" -v small="$(median_of "wipenukes-peak-$2-100")" -v large="$(median_of "wipenukes-peak-$2-80000")" 'BEGIN {
    r = large / small
    printf "  %-40s %8.1f MB %8.1f MB %6.2fx  (target: flat, <= 1.1x: %s)\n", label, small / 1024, large / 1024, r,
      r <= 1.1 ? "met" : "NOT met" }'
}
printf '\nNUKE, UNNUKE, WIPE and WIPENUKES of a release of 20 files as its section grows, in instructions\n'
printf '(callgrind): sections of 100 and of 80,000 releases, ratio\n'
for layout in two eight; do
  [[ $layout == two ]] && printf ' files of two uploaders, two users in the user file:\n' ||
    printf ' files of eight uploaders, 400 users in the user file:\n'
  counted "Tolmar, NUKE" "nuke-$layout" 12
  counted "Tolmar, UNNUKE" "unnuke-$layout" 12
  counted "Tolmar, WIPE" "wipe-$layout" 25
  counted "Tolmar, WIPENUKES" "wipenukes-$layout" 25
done
printf '  the section listed and its record read alone (section_floor), and the least ratio it leaves:\n'
counted_floor "  NUKE, two uploaders" nuke-two 12
counted_floor "  UNNUKE, two uploaders" unnuke-two 12
counted_floor "  WIPE, two uploaders" wipe-two 25
counted_floor "  WIPENUKES, two uploaders" wipenukes-two 25
printf 'Peak memory of WIPENUKES (maximum resident size), sections of 100 and of 80,000 releases, ratio\n'
peak "Tolmar, WIPENUKES, two uploaders" two
peak "Tolmar, WIPENUKES, eight uploaders" eight
if [[ -n ${BEFORE-} ]]; then
  printf '\nCorvek and Pelvane against the build of %s (release mode), in instructions (callgrind), one event\n' "$BEFORE"
  printf 'on the same empty tables: this build, that one, difference\n'
  for hook in Corvek Pelvane; do
    [[ $hook == Corvek ]] && label="Corvek, a new release allowed" || label="Pelvane, a new archive allowed"
    awk -v label="$label" -v now="$(median_of "${hook,,}-count-now")" -v before="$(median_of "${hook,,}-count-before")" 'BEGIN {
      d = (now / before - 1) * 100
      printf "  %-40s %8.2f M  %8.2f M  %+5.1f%%  (target <= +3%%: %s)\n", label, now / 1e6, before / 1e6, d,
        d <= 3 ? "met" : "NOT met" }'
  done
fi
printf '\nThe same events with %s rows in each dupe table, against the tables above\n' "$large_rows"
large_tables "Corvek, a new release allowed" corvek
large_tables "Pelvane, a new archive allowed" pelvane
large_tables "Sundrel, a release and its rows deleted" sundrel
large_tables "Mirrat, a file and its row deleted" mirrat
awk -v kb="$peak_kb" 'BEGIN { printf "\nPeak memory of the CRC check: %.1f MB (target < 16 MB: %s)\n", kb / 1024, kb < 16384 ? "met" : "NOT met" }'
