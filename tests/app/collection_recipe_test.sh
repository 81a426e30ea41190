#!/usr/bin/env bash
# The README's recipe "A collection too large for one machine", run as written on a small
# collection: GNU parallel with this machine's job slots standing in for the hosts, a loop
# standing in for the Slurm job array, then the merge of the parts' JSON logs. Every photo must
# be converted exactly once either way, names with blanks and line ends included.
# Usage: collection_recipe_test.sh README BATCH_DIR (the folder holding vardelo-batch).
# Exits 77 (skipped) when GNU parallel or jq is missing.
set -euo pipefail
readme=$1
batch_dir=$(cd "$2" && pwd)
export PATH="$batch_dir:$PATH"
for tool in parallel jq; do
    command -v "$tool" >/dev/null || { echo "recipe: $tool is not installed; skipped"; exit 77; }
done

# The recipe's sh blocks: settings, parallel, the Slurm script, the merge.
blocks=$(mktemp -d)
trap 'rm -rf "$blocks" "$work"' EXIT
awk -v dir="$blocks" '
    /^### / { in_section = ($0 == "### A collection too large for one machine"); next }
    in_section && /^```sh$/ { n++; in_block = 1; next }
    in_block && /^```$/ { in_block = 0; next }
    in_block { print > (dir "/" n) }' "$readme"
[[ -s $blocks/4 ]] || { echo "recipe: the README's four blocks were not found" >&2; exit 1; }

failed=0
check() { # check NAME COMMAND...
    if "${@:2}"; then
        echo "recipe: $1: ok"
    else
        echo "recipe: $1: FAILED" >&2
        failed=1
    fi
}

work=$(mktemp -d)
cd "$work"
export PHOTOS=$work/photos OUT=$work/out HOSTS=2/: PART=3
names=("a.jpg" "two words.jpg" "sub/b.jpg" "sub/deeper/c d.jpg" $'line\nend.jpg' "sub/e.jpg"
    "sub/f.jpg" "g'quote.jpg" "sub/deeper/h.jpg" "i.jpg" "j.jpg")
mkdir -p "$PHOTOS/sub/deeper"
convert -size 40x30 gradient:red-blue "$PHOTOS/${names[0]}"
for name in "${names[@]:1}"; do cp "$PHOTOS/${names[0]}" "$PHOTOS/$name"; done
echo "not a photo" >"$PHOTOS/notes.txt"
total=${#names[@]}

parts() { # the number of part logs
    local logs=(part-*.json)
    echo "${#logs[@]}"
}
converted_once() {
    jq -se --argjson n "$total" \
        'length == $n and (map(.source) | unique | length) == $n and
         all(.result == "converted" and .width == 1024)' part-*.json >/dev/null &&
        test "$(find "$OUT" -type f -printf x | wc -c)" -eq "$total"
}

mkdir -p "$OUT"
bash -euo pipefail "$blocks/2" 2>parallel.log || { cat parallel.log >&2; failed=1; }
check "parallel writes one part per $PART names" \
    test "$(parts)" -eq $(((total + PART - 1) / PART))
check "parallel converts every photo once" converted_once

rm -rf "$OUT" part-*.json
mkdir -p "$OUT"
for task in 1 2 3 4; do
    SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=4 SLURM_CPUS_PER_TASK=2 bash "$blocks/3"
done
check "the array writes one part per task" test "$(parts)" -eq 4
check "the array converts every photo once" converted_once

merged=$(bash -euo pipefail "$blocks/4")
check "the merged log counts every photo" grep -q "\"converted\": $total" <<<"$merged"
check "the merged log lists no failure" test "$(sed 1,3d <<<"$merged")" = ""
check "the merged log is the parts together" test "$(wc -l <run.json)" -eq "$total"

exit $failed
