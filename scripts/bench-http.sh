#!/usr/bin/env bash
# Download speed against a peer in one run: the robot and curl each fetch
# the same large file from nginx on 127.0.0.1; prints both times, the
# robot's processor time, and the ratio. Not part of the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size_mb="${2:-200}"
work="$(mktemp -d)"
trap 'kill $nginx_pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/site" "$work/n/tmp" "$work/run"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/site/big.bin"
port=$(shuf -i 20000-60000 -n 1)
cat > "$work/n/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $work/n/error.log; pid $work/n/nginx.pid;
events { worker_connections 16; }
http { access_log off; client_body_temp_path $work/n/tmp/b; proxy_temp_path $work/n/tmp/p;
  fastcgi_temp_path $work/n/tmp/f; uwsgi_temp_path $work/n/tmp/u; scgi_temp_path $work/n/tmp/s;
  server { listen 127.0.0.1:$port; root $work/site; } }
CONF
nginx -p "$work/n" -c "$work/n/nginx.conf" -e "$work/n/error.log" & nginx_pid=$!
sleep 0.5
printf '[HTTP]\nURL=http://127.0.0.1/big.bin\nLOCATION=out\nPORT=%s\n[END]\n' "$port" > "$work/run/job.ini"
t0=$(date +%s.%N)
(cd "$work/run" && /usr/bin/time -f '%U %S' -o "$work/cpu" "$build/tovalex" job.ini > /dev/null)
t1=$(date +%s.%N)
curl -s -o "$work/curl.bin" "http://127.0.0.1:$port/big.bin"
t2=$(date +%s.%N)
cmp -s "$work/site/big.bin" "$work/run/out/big.bin" || { echo "bench: the robot's copy differs" >&2; exit 1; }
# The robot's wall time includes up to one second for the window's timer to see the end.
awk -v a="$t0" -v b="$t1" -v c="$t2" -v cpu="$(cat "$work/cpu")" -v mb="$size_mb" 'BEGIN {
  split(cpu, u, " "); robot = b - a; peer = c - b;
  printf "tovalex %.2f s (cpu user %.2f s + system %.2f s), curl %.2f s, %d MB, ratio %.2f\n", robot, u[1], u[2], peer, mb, robot / peer }'
