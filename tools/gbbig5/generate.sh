#!/bin/sh
# Writes gbbig5tables.inc beside this script. Needs the build of gbbig5gen
# and Debian's opencc (apt-get install opencc), whose dictionaries give the
# simplified/traditional character maps. Usage:
#   tools/gbbig5/generate.sh <folder holding the built gbbig5gen>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: generate.sh <folder holding gbbig5gen>}
dicts=${OPENCC_DATA:-/usr/share/opencc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
opencc_dict -i "$dicts/STCharacters.ocd2" -o "$work/s2t.txt" -f ocd2 -t text
opencc_dict -i "$dicts/TSCharacters.ocd2" -o "$work/t2s.txt" -f ocd2 -t text
"$bin/gbbig5gen" "$work/s2t.txt" "$work/t2s.txt" "$here/gbbig5tables.inc"
