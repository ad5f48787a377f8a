#!/usr/bin/env bash
# Benchmark of the transfer engine ZUL.UploadDownload against kivo-devservice on loopback
# TLS, side by side with curl against the same service. The service runs on core 0, the
# client (the engine's driver or curl) on core 1.
#
#   bench/transfer/run.sh [BUILD_DIR]        (default: build/)
#   BENCH_PARTS="up1 dl1 limit up5 dl5 sink1 sink5 folder idle" picks the parts (default: all;
#   dl1 and limit need up1, dl5 needs up5). The engine's 1 GiB download checks the file's
#   SHA-256 as the client does; limit downloads it under a 200 MiB/s download limit and prints
#   the speed beside the setting.
#
# sink1 and sink5 upload to an nginx sink instead of the service: nginx (same certificate,
# same core) reads each body at full speed, stores nothing and answers with the upload
# route's JSON, so the figures measure the client, not the receiving side. They print the
# client CPU seconds per GiB of the engine and of curl side by side.
#
# Needs about 12 GiB free in $TMPDIR (default /tmp); everything is removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
tmp="${TMPDIR:-/tmp}"
parts=" ${BENCH_PARTS:-up1 dl1 limit up5 dl5 sink1 sink5 folder idle} "
want() { [[ "$parts" == *" $1 "* ]]; }

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kivo-devservice transfer_bench_driver >/dev/null
service_bin="$build/devservice/kivo-devservice"
driver="$build/bench/transfer/transfer_bench_driver"

avail_kb=$(df -Pk "$tmp" | awk 'NR==2 {print $4}')
if [ "$avail_kb" -lt $((12 * 1024 * 1024)) ]; then
  echo "need 12 GiB free in $tmp" >&2
  exit 1
fi

work="$(mktemp -d "$tmp/kivo-bench-transfer.XXXXXX")"
service_pid=""
nginx_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

SERVICE_CORE=0
CLIENT_CORE=1
client() { taskset -c "$CLIENT_CORE" "$@"; }

# --- the service --------------------------------------------------------------------
mkdir -p "$work/service"
taskset -c "$SERVICE_CORE" "$service_bin" --listen 127.0.0.1:0 --data "$work/service" --quiet \
  > "$work/service.out" 2> "$work/service.err" &
service_pid=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/service.out" 2>/dev/null && break; sleep 0.1; done
line=$(head -1 "$work/service.out")
origin=$(echo "$line" | sed -E 's/^listening on (https:[^ ]+) ca=.*/\1/')
ca=$(echo "$line" | sed -E 's/.* ca=//')
host=${origin#https://}
export KIVO_CA_BUNDLE="$ca"

admin() { curl -sS --cacert "$ca" -H 'Content-Type:' -d "$2" "$origin$1"; }
json() { python3 -c "import json,sys; print(json.load(sys.stdin)$1)"; }
admin /admin/users '{"username":"bench","password":"bench-password"}' >/dev/null
ws=$(admin /admin/workspaces '{"owner":"bench","name":"Bench","storageQuota":1099511627776}' | json '["id"]')
token=$(admin /admin/tokens '{"username":"bench","expiresIn":86400}' | json '["access_token"]')

now() { date +%s.%N; }
# Runs curl on the client core; sets curl_wall and curl_cpu (user + system seconds).
# Every run starts with no dirty pages left by the one before (the service stores what it
# receives, and writeback of the last run would otherwise slow the next).
timed_curl() {
  sync
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" taskset -c "$CLIENT_CORE" curl "$@"
  read -r curl_wall u s < "$work/time.txt"
  curl_cpu=$(python3 -c "print(round($u+$s,2))")
}
mibps() { python3 -c "print(f'{$1/1048576/$2:8.1f}')"; }
ratio() { python3 -c "print(f'{$1/$2:5.2f}')"; }
curl_common=(-sS --no-progress-meter --cacert "$ca" -H "Authorization: Bearer $token" -H 'Expect:' -H 'Content-Type:')

# --- data ---------------------------------------------------------------------------
if want up1 || want sink1; then head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/big.bin"; fi
if want up5 || want sink5; then for i in 1 2 3 4 5; do head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/m$i.bin"; done; fi
want folder && python3 - "$work/folder/Files" <<'PY'
import os, sys
d = sys.argv[1]
os.makedirs(d)
for i in range(2000):
    with open(os.path.join(d, f"f{i:04d}.bin"), "wb") as f:
        f.write(os.urandom(4096))
PY
GIB=$((1024 * 1024 * 1024))
M200=$((200 * 1024 * 1024))
upload_url() { echo "$origin/workspace/$ws/file/path/$1?file&size=$2&name=$3"; }

results=()
rss_up=0; rss_dl=0; rss_up5=0; rss_dl5=0; rss_f=0
report() { results+=("$(printf '%-42s %s' "$1" "$2")"); echo "$1: $2" >&2; }
engine_field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }

# Each comparison runs ROUNDS times (default 2), curl first in odd rounds and the engine
# first in even ones; the best wall time of each side is reported, every round is logged.
ROUNDS=${ROUNDS:-2}
best() { python3 -c "print(min(float(x) for x in '$1'.split()))"; }
# compare NAME BYTES: runs curl_side and engine_side (set by the caller) ROUNDS times.
compare() {
  local name=$1 bytes=$2 cw="" ew="" r
  best_cc=""; best_ec=""; best_cw=999999; best_ew=999999
  for r in $(seq "$ROUNDS"); do
    if [ $(((r + ${ENGINE_FIRST:-0}) % 2)) -eq 1 ]; then curl_side; engine_side; else engine_side; curl_side; fi
    echo "  $name round $r: curl ${curl_wall}s cpu ${curl_cpu}s, engine ${eng_wall}s cpu ${eng_cpu}s" >&2
    if python3 -c "import sys; sys.exit(0 if $curl_wall < $best_cw else 1)"; then best_cw=$curl_wall; best_cc=$curl_cpu; fi
    if python3 -c "import sys; sys.exit(0 if $eng_wall < $best_ew else 1)"; then best_ew=$eng_wall; best_ec=$eng_cpu; fi
  done
  report "$name, MiB/s (engine/curl)" "$(mibps "$bytes" "$best_ew") / $(mibps "$bytes" "$best_cw")  ratio $(ratio "$best_cw" "$best_ew")  client CPU s $best_ec / $best_cc"
}
# run_driver ARGS...: runs the engine's driver on the client core; sets eng_wall, eng_cpu, eng_rss.
run_driver() {
  local out
  sync
  out=$(client "$driver" "$@")
  eng_wall=$(engine_field "$out" seconds); eng_cpu=$(engine_field "$out" cpu)
  eng_rss=$(engine_field "$out" maxrss_kb)
}

# --- 1 GiB upload -------------------------------------------------------------------
if want up1; then
  # The first large upload into a fresh service runs about twice as fast as every later
  # one (whoever sends it): one unmeasured upload first, so both sides see the steady state.
  timed_curl "${curl_common[@]}" -X POST -T "$work/big.bin" "$(upload_url Warmup $GIB big.bin)" -o /dev/null
  echo "  warm-up upload: ${curl_wall}s" >&2
  curl_side() { timed_curl "${curl_common[@]}" -X POST -T "$work/big.bin" "$(upload_url Curl $GIB big.bin)" -o "$work/big.answer"; }
  engine_side() { run_driver upload "$work/data1" "$host" "$ws" "$token" /Engine "$work/big.bin"; rss_up=$((eng_rss > rss_up ? eng_rss : rss_up)); }
  compare "1 GiB upload" $GIB
  big_id=$(json '["meta"]["id"]' < "$work/big.answer")
  big_digest=$(sha256sum "$work/big.bin" | cut -d' ' -f1)
fi

# --- 1 GiB download to disk -------------------------------------------------------------
if want dl1; then
  curl_side() {
    sync
    timed_curl "${curl_common[@]}" -H "Range: bytes=0-$GIB" -o "$work/dl-curl.bin" \
      "$origin/workspace/$ws/file/id/$big_id?content&rev=1"
    rm -f "$work/dl-curl.bin"; sync
  }
  engine_side() {
    sync
    DOWNLOAD_DIGEST="$big_digest" run_driver download "$work/data2" "$host" "$ws" "$token" "$big_id" $GIB "$work/dl-engine.bin"
    rss_dl=$((eng_rss > rss_dl ? eng_rss : rss_dl))
    cmp -s "$work/big.bin" "$work/dl-engine.bin" || { echo "downloaded content differs" >&2; exit 1; }
    rm -f "$work/dl-engine.bin"; sync
  }
  compare "1 GiB download (engine checks SHA-256)" $GIB
fi

# --- 1 GiB download under a 200 MiB/s download limit ----------------------------------------
if want limit; then
  limit=$((200 * 1048576))
  DOWNLOAD_DIGEST="$big_digest" DOWNLOAD_LIMIT=$limit run_driver download "$work/data7" "$host" "$ws" "$token" "$big_id" $GIB "$work/dl-limit.bin"
  rm -f "$work/dl-limit.bin"
  report "1 GiB download limited to 200 MiB/s, MiB/s" "$(mibps $GIB "$eng_wall") / setting 200.0  ratio $(python3 -c "print(f'{$GIB/$eng_wall/$limit:.3f}')")"
fi

# --- 5 x 200 MiB uploads at once --------------------------------------------------------
if want up5; then
  curl_side() {
    local args=() i
    for i in 1 2 3 4 5; do args+=(-X POST -T "$work/m$i.bin" "$(upload_url Curl5 $M200 m$i.bin)" -o "$work/m$i.answer"); done
    timed_curl -Z --parallel-max 5 "${curl_common[@]}" "${args[@]}"
  }
  engine_side() {
    run_driver upload "$work/data3" "$host" "$ws" "$token" /Engine5 "$work"/m{1,2,3,4,5}.bin
    rss_up5=$((eng_rss > rss_up5 ? eng_rss : rss_up5))
  }
  compare "5x200 MiB upload (total)" $((5 * M200))
fi

# --- 5 x 200 MiB downloads at once ------------------------------------------------------
if want dl5; then
  dl_args=(); dl_tasks=()
  for i in 1 2 3 4 5; do
    id=$(json '["meta"]["id"]' < "$work/m$i.answer")
    dl_args+=(-H "Range: bytes=0-$M200" -o "$work/dlc$i.bin" "$origin/workspace/$ws/file/id/$id?content&rev=1")
    dl_tasks+=("$id" $M200 "$work/dle$i.bin")
  done
  curl_side() { sync; timed_curl -Z --parallel-max 5 "${curl_common[@]}" "${dl_args[@]}"; rm -f "$work"/dlc*.bin; sync; }
  engine_side() {
    sync
    run_driver download "$work/data4" "$host" "$ws" "$token" "${dl_tasks[@]}"
    rss_dl5=$((eng_rss > rss_dl5 ? eng_rss : rss_dl5))
    for i in 1 2 3 4 5; do cmp -s "$work/m$i.bin" "$work/dle$i.bin" || { echo "download $i differs" >&2; exit 1; }; done
    rm -f "$work"/dle*.bin; sync
  }
  compare "5x200 MiB download (total)" $((5 * M200))
fi

# --- uploads to an nginx sink -------------------------------------------------------------
if want sink1 || want sink5; then
  command -v nginx >/dev/null || { echo "missing nginx (scripts/bootstrap installs it)" >&2; exit 1; }
  sink_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  tls_dir=$(dirname "$ca")
  mkdir -p "$work/nginx/logs" "$work/nginx/body"
  # "return" answers at once and reads the rest of the body into a small buffer and drops
  # it; nothing is written. The answer is laid out like the upload route's.
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/body;
  fastcgi_temp_path $work/nginx/body;
  uwsgi_temp_path $work/nginx/body;
  scgi_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$sink_port ssl;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $tls_dir/server.pem;
    ssl_certificate_key $tls_dir/server-key.pem;
    keepalive_requests 100000;
    location /workspace/ {
      client_max_body_size 0;
      default_type "application/json; charset=utf-8";
      return 200 "{
\"meta\" :
{
\"id\" : \"sink\",
\"fileName\" : \"sink.bin\"
}
}
";
    }
  }
}
CONF
  taskset -c "$SERVICE_CORE" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2> "$work/nginx/logs/start.log" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null --cacert "$ca" "https://127.0.0.1:$sink_port/" && break; sleep 0.1; done
  sink_origin="https://127.0.0.1:$sink_port"
  sink_url() { echo "$sink_origin/workspace/$ws/file/path/$1?file&size=$2&name=$3"; }
  # sink_compare NAME BYTES: like compare, and reports the client CPU per GiB (the least
  # of the rounds on each side) beside the throughput.
  sink_compare() {
    local name=$1 bytes=$2 r best_cw=999999 best_ew=999999 min_cc=999999 min_ec=999999
    for r in $(seq "$ROUNDS"); do
      if [ $(((r + ${ENGINE_FIRST:-0}) % 2)) -eq 1 ]; then curl_side; engine_side; else engine_side; curl_side; fi
      echo "  $name round $r: curl ${curl_wall}s cpu ${curl_cpu}s, engine ${eng_wall}s cpu ${eng_cpu}s" >&2
      best_cw=$(python3 -c "print(min($best_cw, $curl_wall))"); best_ew=$(python3 -c "print(min($best_ew, $eng_wall))")
      min_cc=$(python3 -c "print(min($min_cc, $curl_cpu))"); min_ec=$(python3 -c "print(min($min_ec, $eng_cpu))")
    done
    local gib
    gib=$(python3 -c "print($bytes / 1073741824)")
    report "$name, MiB/s (engine/curl)" "$(mibps "$bytes" "$best_ew") / $(mibps "$bytes" "$best_cw")  ratio $(ratio "$best_cw" "$best_ew")"
    report "$name, client CPU s/GiB (engine/curl)" "$(python3 -c "print(f'{$min_ec/$gib:8.2f} / {$min_cc/$gib:.2f}  ratio {$min_ec/$min_cc:5.2f}')")"
    # The engine hashes every byte it uploads (SHA-256, checked against the service's answer);
    # curl does not. The same hashing alone, with the same library on the same core, shows
    # what is left for the transfer itself.
    local sha_cpu sha_files=("$work/big.bin") sha_gib=1
    if [ ! -f "$work/big.bin" ]; then sha_files=("$work"/m{1,2,3,4,5}.bin); sha_gib=$(python3 -c "print(5 * 200 / 1024)"); fi
    /usr/bin/time -f '%U %S' -o "$work/time.txt" taskset -c "$CLIENT_CORE" \
      openssl dgst -sha256 "${sha_files[@]}" > /dev/null
    read -r u s < "$work/time.txt"
    sha_cpu=$(python3 -c "print(($u + $s) / $sha_gib)")
    report "$name, CPU s/GiB less SHA-256 (engine/curl)" "$(python3 -c "print(f'{($min_ec/$gib) - $sha_cpu:8.2f} / {$min_cc/$gib:.2f}  ratio {(($min_ec/$gib) - $sha_cpu)/($min_cc/$gib):5.2f}  (SHA-256: {$sha_cpu:.2f} s/GiB)')")"
  }
  sink_driver() { local out; sync; out=$(client "$driver" upload "$work/data-sink" "127.0.0.1:$sink_port" "$ws" "$token" "$@"); eng_wall=$(engine_field "$out" seconds); eng_cpu=$(engine_field "$out" cpu); }
fi
if want sink1; then
  curl_side() { timed_curl "${curl_common[@]}" -X POST -T "$work/big.bin" "$(sink_url Curl $GIB big.bin)" -o /dev/null; }
  engine_side() { sink_driver /Engine "$work/big.bin"; }
  sink_compare "1 GiB upload to the nginx sink" $GIB
fi
if want sink5; then
  curl_side() {
    local args=() i
    for i in 1 2 3 4 5; do args+=(-X POST -T "$work/m$i.bin" "$(sink_url Curl5 $M200 m$i.bin)" -o /dev/null); done
    timed_curl -Z --parallel-max 5 "${curl_common[@]}" "${args[@]}"
  }
  engine_side() { sink_driver /Engine5 "$work"/m{1,2,3,4,5}.bin; }
  sink_compare "5x200 MiB upload to the nginx sink (total)" $((5 * M200))
fi

# --- a folder of 2,000 files of 4 KiB ----------------------------------------------------
if want folder; then
sync
out=$(EXPECTED_TASKS=2000 client "$driver" upload "$work/data5" "$host" "$ws" "$token" /Folder "$work/folder/Files")
eng_f=$(engine_field "$out" seconds); cpu_e=$(engine_field "$out" cpu); rss_f=$(engine_field "$out" maxrss_kb)
cfg="$work/curl-folder.cfg"
: > "$cfg"
for f in "$work"/folder/Files/*; do
  n=$(basename "$f")
  printf 'url = "%s"\nupload-file = "%s"\nrequest = "POST"\noutput = "/dev/null"\n' \
    "$(upload_url CurlFolder 4096 "Files/$n")" "$f" >> "$cfg"
done
timed_curl -Z --parallel-max 5 "${curl_common[@]}" -K "$cfg"
curl_f=$curl_wall; cpu_c=$curl_cpu
report "2,000 x 4 KiB folder, files/s" "$(python3 -c "print(f'{2000/$eng_f:8.1f}')") / curl -Z x5: $(python3 -c "print(f'{2000/$curl_f:.1f}')")  client CPU s $cpu_e / $cpu_c"
fi

# --- idle ------------------------------------------------------------------------------------
if want idle; then
  out=$(client "$driver" idle "$work/data6" "$host" 10)
  report "engine CPU over 10 s idle, s" "$(engine_field "$out" cpu)"
fi
report "peak RSS of the transfer runs, MiB" "$(python3 -c "print(round(max($rss_up,$rss_dl,$rss_up5,$rss_dl5,$rss_f)/1024,1))") (1G up $((rss_up/1024)), 1G down $((rss_dl/1024)), 5 up $((rss_up5/1024)), 5 down $((rss_dl5/1024)), folder $((rss_f/1024)))"

echo
echo "== ZUL.UploadDownload benchmark (service on core $SERVICE_CORE, client on core $CLIENT_CORE, loopback TLS) =="
printf '%s\n' "${results[@]}"
