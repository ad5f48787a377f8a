#!/usr/bin/env bash
# Throughput of kivo-devservice serving a 1 GiB download and receiving a 1 GiB upload over
# loopback TLS, side by side with nginx serving and receiving the same file in the same run.
# Each server is pinned to one core and curl to another (taskset); both servers use the same
# certificate, so they negotiate the same cipher.
#
# usage: bench/devservice/serve_throughput.sh [BUILD_DIR]   (default: build)
# env:   BENCH_SIZE_MIB (1024), BENCH_RUNS (3), BENCH_SERVER_CPU (0), BENCH_CLIENT_CPU (1),
#        BENCH_DIR (a scratch folder; default a new one under TMPDIR)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$repo/build}"
service_bin="$build/devservice/kivo-devservice"
size_mib="${BENCH_SIZE_MIB:-1024}"
runs="${BENCH_RUNS:-3}"
server_cpu="${BENCH_SERVER_CPU:-0}"
client_cpu="${BENCH_CLIENT_CPU:-1}"

[ -x "$service_bin" ] || { echo "no $service_bin: build the kivo-devservice target first" >&2; exit 1; }
for tool in nginx curl taskset python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/bootstrap installs it)" >&2; exit 1; }
done

work="${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/kivo-bench-XXXXXX")}"
mkdir -p "$work"
service_pid=""
nginx_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ -z "${BENCH_DIR:-}" ] && rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# --- the payload -----------------------------------------------------------------------
payload="$work/payload.bin"
if [ ! -f "$payload" ] || [ "$(stat -c %s "$payload")" -ne $((size_mib * 1048576)) ]; then
  head -c $((size_mib * 1048576)) /dev/urandom > "$payload"
fi
size=$(stat -c %s "$payload")

# --- kivo-devservice ---------------------------------------------------------------------
rm -rf "$work/service" "$work/nginx"
mkdir -p "$work/service"
taskset -c "$server_cpu" "$service_bin" --listen 127.0.0.1:0 --data "$work/service/data" --quiet \
  > "$work/service/stdout" 2> "$work/service/stderr" &
service_pid=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/service/stdout" && break; sleep 0.1; done
line=$(head -n1 "$work/service/stdout")
origin=$(echo "$line" | sed -E 's/^listening on (https:\/\/[^ ]+) ca=.*/\1/')
ca=$(echo "$line" | sed -E 's/.* ca=//')
tls_dir=$(dirname "$ca")

admin() { curl -sf --cacert "$ca" -H 'Content-Type: application/json' -d "$2" "$origin$1"; }
admin /admin/users '{"username":"bench","password":"bench-password"}' > /dev/null
ws=$(admin /admin/workspaces '{"owner":"bench","name":"bench","storageQuota":1099511627776}' \
     | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
token=$(admin /admin/tokens '{"username":"bench","expiresIn":86400}' \
        | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')

# --- nginx with the same certificate ------------------------------------------------------
nginx_port=$(free_port)
mkdir -p "$work/nginx/www" "$work/nginx/dav" "$work/nginx/body" "$work/nginx/logs"
ln -sf "$payload" "$work/nginx/www/payload.bin"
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
    listen 127.0.0.1:$nginx_port ssl;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $tls_dir/server.pem;
    ssl_certificate_key $tls_dir/server-key.pem;
    location /files/ { alias $work/nginx/www/; }
    location /upload/ {
      root $work/nginx/dav;
      dav_methods PUT;
      create_full_put_path on;
      client_max_body_size 0;
    }
  }
}
CONF
taskset -c "$server_cpu" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2> "$work/nginx/logs/start.log" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null --cacert "$ca" "https://127.0.0.1:$nginx_port/" && break
  sleep 0.1
done

# --- measurements -------------------------------------------------------------------------
# Prints bytes per second of one transfer; fails when the transfer fails or is incomplete.
client() { taskset -c "$client_cpu" curl -sS --fail --cacert "$ca" -H 'Expect:' "$@"; }

# Each transfer starts with no dirty pages left over from the one before.
measure_download() {  # URL [header]
  local out
  sync
  out=$(client -o /dev/null -w '%{size_download} %{speed_download}' ${2:+-H "$2"} "$1")
  [ "${out%% *}" -eq "$size" ] || { echo "short download: $out" >&2; return 1; }
  echo "${out##* }"
}
measure_upload() {  # METHOD URL [header]
  local out
  sync
  out=$(client -o /dev/null -X "$1" -T "$payload" -w '%{size_upload} %{speed_upload}' \
        ${3:+-H "$3"} "$2")
  [ "${out%% *}" -eq "$size" ] || { echo "short upload: $out" >&2; return 1; }
  echo "${out##* }"
}

best() { printf '%s\n' "$@" | sort -g | tail -n1; }

# Warm the page cache so both servers read the payload from memory.
cat "$payload" > /dev/null

up_url="$origin/workspace/$ws/file/path/bench?file&size=$size&name=payload.bin"
auth="Authorization: Bearer $token"
svc_up=(); ngx_up=(); svc_down=(); ngx_down=()
for _ in $(seq "$runs"); do
  svc_up+=("$(measure_upload POST "$up_url" "$auth")")
  ngx_up+=("$(measure_upload PUT "https://127.0.0.1:$nginx_port/upload/payload.bin")")
done
file_id=$(curl -sf --cacert "$ca" -H "$auth" "$origin/workspace/$ws/file/path/bench/payload.bin?meta" \
          | python3 -c 'import json,sys; m=json.load(sys.stdin)["meta"]; print(m["id"], m["revisionNumber"])')
rev=${file_id##* }; file_id=${file_id%% *}
down_url="$origin/workspace/$ws/file/id/$file_id?content&rev=$rev"
cat "$service_bin" > /dev/null
for _ in $(seq "$runs"); do
  svc_down+=("$(measure_download "$down_url" "$auth")")
  ngx_down+=("$(measure_download "https://127.0.0.1:$nginx_port/files/payload.bin")")
done

report() {  # label service_bps nginx_bps
  python3 - "$@" <<'PY'
import sys
label, s, n = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
print(f"{label:<10} {s/1048576:>12.0f} {n/1048576:>12.0f} {s/n:>8.2f}")
PY
}
cipher=$(echo | openssl s_client -connect "127.0.0.1:$nginx_port" -CAfile "$ca" 2>/dev/null \
         | sed -n 's/^ *Cipher *: *//p;s/^New, \(.*\), Cipher is \(.*\)/\1 \2/p' | head -n1 || true)
echo "$((size / 1048576)) MiB over loopback TLS${cipher:+ ($cipher)}; servers on CPU $server_cpu, curl on CPU $client_cpu; best of $runs"
printf '%-10s %12s %12s %8s\n' "" "devservice" "nginx" "ratio"
printf '%-10s %12s %12s %8s\n' "" "MiB/s" "MiB/s" ""
report download "$(best "${svc_down[@]}")" "$(best "${ngx_down[@]}")"
report upload "$(best "${svc_up[@]}")" "$(best "${ngx_up[@]}")"
