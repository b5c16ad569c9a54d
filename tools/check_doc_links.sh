#!/usr/bin/env bash
# Checks that every relative link of the documentation leads somewhere:
#
#   tools/check_doc_links.sh [source folder]
#
# Reads README.md, docs/*.md and bench/README.md. For each link `[text](target)` outside code blocks
# and code spans whose target is no web or mail address, the file or folder must exist (relative to
# the document), and an anchor (`#...`) must name a heading of the target document, made into an
# anchor as the web view makes it (lower case; letters, digits, blanks, "-" and "_" kept; blanks
# become "-"; a repeated heading gets "-1", "-2", ...). Prints each broken link and exits 1 when
# there is one, else prints how many links it checked.
set -euo pipefail

[[ $# -le 1 ]] || { echo "usage: $0 [source folder]" >&2; exit 2; }
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
export LC_ALL=C

# The anchors of a Markdown file's headings, one a line.
anchors() {
  awk '
    /^```/ { fenced = !fenced; next }
    fenced || !/^#+ / { next }
    {
      text = $0
      sub(/^#+ +/, "", text)
      sub(/ +#* *$/, "", text)
      text = tolower(text)
      gsub(/[^a-z0-9 _-]/, "", text)
      gsub(/ /, "-", text)
      anchor = text
      if (text in seen) anchor = text "-" seen[text]
      seen[text]++
      print anchor
    }' "$1"
}

# The link targets of a Markdown file, one a line, code blocks and code spans left out.
targets() {
  awk '
    /^```/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) ]+\)/)) {
        print substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

documents=("$root/README.md" "$root"/docs/*.md)
[[ -f $root/bench/README.md ]] && documents+=("$root/bench/README.md")

broken=0
checked=0
for document in "${documents[@]}"; do
  [[ -f $document ]] || continue
  folder=$(dirname "$document")
  while IFS= read -r target; do
    case $target in
      http://* | https://* | mailto:*) continue ;;
    esac
    checked=$((checked + 1))
    file=${target%%#*}
    anchor=""
    [[ $target == *"#"* ]] && anchor=${target#*#}
    if [[ -z $file ]]; then
      path=$document
    else
      path="$folder/$file"
    fi
    shown=${document#"$root"/}
    if [[ ! -e $path ]]; then
      echo "$shown: $target: no such file or folder" >&2
      broken=$((broken + 1))
      continue
    fi
    if [[ -n $anchor ]]; then
      if [[ ! -f $path || $path != *.md ]]; then
        echo "$shown: $target: an anchor into a file that is no Markdown document" >&2
        broken=$((broken + 1))
      elif ! anchors "$path" | grep -qxF -- "$anchor"; then
        echo "$shown: $target: no heading makes the anchor #$anchor" >&2
        broken=$((broken + 1))
      fi
    fi
  done < <(targets "$document")
done

if [[ $broken -gt 0 ]]; then
  echo "$broken of $checked links are broken" >&2
  exit 1
fi
echo "all $checked links lead somewhere"
