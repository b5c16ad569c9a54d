# Sourced by the demo, its test and the race comparison: the shell helpers they share.

# Payload bytes that look random but are the same in every run: a 32-bit linear congruential sequence
# from the seed, the top six bits of each step written as one base64 character, decoded. Deflate cannot
# shrink them, so the ZIP volumes keep their size. Products stay below 2^53, exact in awk's doubles.
bytes() {  # count, seed
  LC_ALL=C awk -v n="$1" -v x="$2" 'BEGIN {
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    chars = int((n + 2) / 3) * 4; line = ""
    for (i = 0; i < chars; i++) {
      x = (x * 69069 + 1) % 4294967296
      line = line substr(alphabet, int(x / 67108864) + 1, 1)
      if (length(line) == 76) { print line; line = "" }
    }
    if (line != "") print line
  }' | base64 -d | head -c "$1"
}

# Standard input with every occurrence of the site's folder (given with its final /) as "<site>/".
site_relative() {  # site folder
  awk -v site="$1" '{
    while ((at = index($0, site)) > 0) $0 = substr($0, 1, at - 1) "<site>/" substr($0, at + length(site))
    print
  }'
}
