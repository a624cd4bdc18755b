#!/usr/bin/env bash
# zarvik-resample against sox on 60 s of stereo music, 44.1 -> 48 kHz at
# the best quality of each, timed by hyperfine in one run:
#   bench/cli_against_sox.sh [BUILD_DIR] [JOBS...]   (defaults: build, 1 4)
# Each JOBS is a --jobs value; "all" runs without --jobs (one thread per
# processor).
# Needs Debian's sox and hyperfine (installed when missing) and a build of
# zarvik-resample and zarvik-make-example in BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/ci/lib.sh"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 4)
need_packages sox hyperfine || { echo "needs sox and hyperfine" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/examples/zarvik-make-example" "$work/in.wav" 60 >/dev/null
commands=()
for n in "${jobs[@]}"; do
    option="--jobs $n"
    [ "$n" = all ] && option=""
    commands+=("$build/cli/zarvik-resample -q $option --rate 48000 $work/in.wav $work/zarvik-$n.wav")
done
commands+=("sox $work/in.wav -r 48000 $work/sox.wav rate -v")
hyperfine --warmup 2 --runs 15 --export-markdown "$work/times.md" "${commands[@]}"
sed "s|$work/||g; s|$build/cli/||g" "$work/times.md"
