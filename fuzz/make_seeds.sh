#!/usr/bin/env bash
# Writes seed corpora for every fuzz target into OUT/<target>/, taken from
# the real documents under tests/data/corpus: the meta.xml and content.xml
# members, the whole files, their field values and their paths as UTF-16.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: make_seeds.sh OUT}
corpus="$root/tests/data/corpus"
while read -r t _; do mkdir -p "$out/$t"; done < <(grep '^[a-z]' "$root/fuzz/targets")

n=0
while IFS= read -r -d '' file; do
    n=$((n + 1))
    cp "$file" "$out/document/$n.bin"
    unzip -p "$file" meta.xml >"$out/meta_xml/$n.xml" 2>/dev/null || true
    unzip -p "$file" content.xml >"$out/content_xml/$n.xml" 2>/dev/null || true
    # Short UTF-8 values: the text of each title and creator element.
    grep -ao '<dc:title>[^<]*\|<dc:creator>[^<]*' "$out/meta_xml/$n.xml" 2>/dev/null |
        sed 's/^<[^>]*>//' >"$out/utf8_to_utf16/$n.txt" || true
    printf '%s' "${file#"$corpus"/}" | iconv -f UTF-8 -t UTF-16LE >"$out/file_name/$n.u16"
done < <(find "$corpus" -type f ! -name '*.json' ! -name '*.md' -print0 | sort -z)
find "$out" -type f -empty -delete
echo "seeds from $n documents in $out" >&2
