#!/usr/bin/env bash
# The quality report on short signals, through the library built by the g++
# host build: proves the script runs, its figures are made and its table
# lands in a copy of docs/quality.md. The figures in docs/ come from a full
# run: /usr/bin/python3 tools/quality_report.py --page docs/quality.md
source "$(dirname "$0")/lib.sh"
if ! need_packages python3-numpy python3-matplotlib; then
    skip_missing "python3-numpy / python3-matplotlib cannot be installed"
fi
mkdir -p "$BUILD_ROOT"
say "quality report (short signals)"
configure_build "$BUILD_ROOT/host" "${HOST_GCC[@]}"
lib="$(find "$BUILD_ROOT/host" -maxdepth 1 -name 'libzarvik_*.so' | head -1)"
rm -rf "$BUILD_ROOT/report"
mkdir -p "$BUILD_ROOT/report"
page="$BUILD_ROOT/report/quality-page.md"
cp "$ROOT/docs/quality.md" "$page"
/usr/bin/python3 "$ROOT/tools/quality_report.py" --lib "$lib" --out "$BUILD_ROOT/report" --short --page "$page"
for f in frequency_response.png impulse_response.png sweep_96k_to_44k1.png table.md; do
    test -s "$BUILD_ROOT/report/quality/$f" || { echo "missing $f" >&2; exit 1; }
done
rows="$(grep -c '^| \(best\|medium\|fastest\|zoh\|linear\) ' "$BUILD_ROOT/report/quality/table.md")"
[ "$rows" -eq 5 ] || { echo "the report measured $rows converters, not 5" >&2; exit 1; }
grep -q '^<!-- quality-table end -->$' "$page" || { echo "the table's end comment is gone from $page" >&2; exit 1; }
page_rows="$(sed -n '/^<!-- quality-table begin/,/^<!-- quality-table end/p' "$page" | grep -c '^| \(best\|medium\|fastest\|zoh\|linear\) ')"
[ "$page_rows" -eq 5 ] || { echo "the page got $page_rows converter rows, not 5" >&2; exit 1; }
