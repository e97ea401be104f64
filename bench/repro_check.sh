#!/usr/bin/env bash
# Checks that the scene is reproducible: converts every model several times, with several engine
# thread counts and allocators, several runs side by side (so that the machine is loaded and the
# workers interleave differently), and compares the hashes of the scene payloads (v3.vexl inside the
# .vexl archive, its creation-time word masked).
#
# usage: bench/repro_check.sh [-n RUNS] [-j PARALLEL] [-t "0 1 4"] [-a ALLOCATOR]... [-b BINARY]
#                             [-o OUTDIR] FILES|DIRS
#   -n RUNS      conversions per file and setting (default 3)
#   -j PARALLEL  conversions at a time (default 4)
#   -t THREADS   IFCENGINE_THREADS values (default "0 1 4")
#   -a ALLOC     also run under a preloaded allocator: tcmalloc, jemalloc or a library path
#                (repeatable; the default glibc allocator is always run)
#   -b BINARY    the program (default build/bin/ifc2vexl)
#   -o OUTDIR    keeps the work files there (default: a temporary folder, removed at the end)
# Prints one line per file: the number of runs, of distinct payloads, and the settings per payload
# when there is more than one. Exits 1 when any file gave two different payloads.
set -euo pipefail

runs=3 parallel=4 threads="0 1 4" binary=build/bin/ifc2vexl outdir=""
allocators=(glibc)
while getopts "n:j:t:a:b:o:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    j) parallel=$OPTARG ;;
    t) threads=$OPTARG ;;
    a) allocators+=("$OPTARG") ;;
    b) binary=$OPTARG ;;
    o) outdir=$OPTARG ;;
    *) sed -n '2,18p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { sed -n '2,18p' "$0"; exit 2; }
binary=$(realpath "$binary")

preload_of() {
  case $1 in
    glibc) echo "" ;;
    tcmalloc) echo /usr/lib/x86_64-linux-gnu/libtcmalloc_minimal.so.4 ;;
    jemalloc) echo /usr/lib/x86_64-linux-gnu/libjemalloc.so.2 ;;
    *) echo "$1" ;;
  esac
}
for a in "${allocators[@]}"; do
  lib=$(preload_of "$a")
  [ -z "$lib" ] || [ -f "$lib" ] || { echo "no allocator library $lib" >&2; exit 2; }
done

files=()
for p in "$@"; do
  if [ -d "$p" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$p" -maxdepth 1 -name '*.ifc' | sort)
  else
    files+=("$(realpath "$p")")
  fi
done

if [ -z "$outdir" ]; then
  outdir=$(mktemp -d /tmp/repro_check.XXXXXX)
  trap 'rm -rf "$outdir"' EXIT
fi
mkdir -p "$outdir"

# One job line per conversion: file, thread count, allocator, run number.
jobs_file="$outdir/jobs"
: >"$jobs_file"
for f in "${files[@]}"; do
  for t in $threads; do
    for a in "${allocators[@]}"; do
      for r in $(seq 1 "$runs"); do echo "$(realpath "$f")|$t|$a|$r"; done
    done
  done
done >"$jobs_file"

# Converts one job in its own folder (the scene is written beside the input) and prints
# "file|threads|allocator|run|hash". The creation time is the payload's bytes 8 to 11.
convert() {
  IFS='|' read -r file t alloc run <<<"$1"
  local name dir lib hash
  name=$(basename "$file" .ifc)
  dir="$OUTDIR/$name.t$t.$alloc.$run"
  rm -rf "$dir" && mkdir -p "$dir"
  ln -s "$file" "$dir/$name.ifc"
  lib=$(preload_of "$alloc")
  (cd "$dir" && IFCENGINE_THREADS=$t LD_PRELOAD=$lib timeout 1800 "$BINARY" "$dir/$name.ifc" </dev/null >log 2>&1) || true
  if [ -f "$dir/$name.vexl" ] && unzip -p "$dir/$name.vexl" v3.vexl >"$dir/payload" 2>/dev/null && [ -s "$dir/payload" ]; then
    hash=$( { head -c 8 "$dir/payload"; tail -c +13 "$dir/payload"; } | sha256sum | cut -c1-16)
  else
    hash=none
  fi
  rm -f "$dir/payload" "$dir/$name.vexl" "$dir/${name}_data.json"
  echo "$file|$t|$alloc|$run|$hash"
}
export -f convert preload_of
export OUTDIR=$outdir BINARY=$binary

start=$(date +%s)
xargs -d '\n' -P "$parallel" -I{} bash -c 'convert "$@"' _ {} <"$jobs_file" >"$outdir/results"

status=0
printf '%-64s %5s %8s\n' file runs payloads
for f in "${files[@]}"; do
  f=$(realpath "$f")
  lines=$(grep -F "$f|" "$outdir/results" || true)
  n=$(grep -c . <<<"$lines" || true)
  distinct=$(cut -d'|' -f5 <<<"$lines" | sort -u | grep -c . || true)
  note=""
  if [ "$distinct" -gt 1 ]; then
    status=1
    # Per payload hash, the settings that gave it.
    note=$(awk -F'|' '{k[$5] = k[$5] " t" $2 "/" $3 "#" $4} END {for (h in k) printf "  %s:%s", h, k[h]}' <<<"$lines")
  elif grep -q '|none$' <<<"$lines"; then
    note="  (no scene)"
  fi
  printf '%-64s %5s %8s%s\n' "$(basename "$f")" "$n" "$distinct" "$note"
done
echo "elapsed $(($(date +%s) - start)) s; settings: threads {$threads} x allocators {${allocators[*]}} x $runs runs, $parallel side by side"
exit $status
