#!/usr/bin/env bash
# A folder of 2,000 files of 4 KiB uploaded to kivo-devservice through the real main window
# and transfer list, beside the same upload through the transfer engine alone, in alternating
# rounds; prints the medians, their ratio and the UI thread's longest stall.
#
#   bench/ui/transfer_window_run.sh [BUILD_DIR]      (default: build/)
#   ROUNDS=5 FILES=2000 BYTES=4096 set the rounds and the folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-3}"
files="${FILES:-2000}"
bytes="${BYTES:-4096}"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_transfer_window kivo-devservice >/dev/null
bench="$build/bench/ui/bench_transfer_window"

out="$(mktemp "${TMPDIR:-/tmp}/kivo-bench-window.XXXXXX")"
trap 'rm -f "$out"' EXIT
for round in $(seq "$rounds"); do
  # Alternate the order, so neither side always runs on a warmer machine.
  if [ $((round % 2)) -eq 1 ]; then order="engine window"; else order="window engine"; fi
  for mode in $order; do
    QT_QPA_PLATFORM=offscreen "$bench" "$mode" "$files" "$bytes" 2>/dev/null | grep '^mode=' | tee -a "$out"
  done
done

python3 - "$out" "$files" "$bytes" <<'PY'
import statistics, sys
rows = []
for line in open(sys.argv[1]):
    rows.append(dict(kv.split("=", 1) for kv in line.split()))
engine = [float(r["files_per_second"]) for r in rows if r["mode"] == "engine"]
window = [float(r["files_per_second"]) for r in rows if r["mode"] == "window"]
stalls = [int(r["longest_ui_stall_ms"]) for r in rows if r["mode"] == "window"]
e, w = statistics.median(engine), statistics.median(window)
print()
print(f"{sys.argv[2]} files of {sys.argv[3]} bytes, {len(engine)} rounds each (medians)")
print(f"  engine alone                   {e:8.1f} files/s")
print(f"  main window + transfer list    {w:8.1f} files/s   ratio {w / e:.2f}  (reference: at least 0.90)")
print(f"  longest UI stall per round     {', '.join(str(s) for s in stalls)} ms; median {statistics.median(stalls):.0f} ms  (reference: under 50 ms)")
PY
