#!/usr/bin/env bash
# Mirrors the demo site: starts nginx on a free port of 127.0.0.1 serving
# examples/site, writes a job for that port, runs build/tovalex on it, and
# stops the server. Run it twice: the second run skips unchanged files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
demo="$build/demo"
mkdir -p "$demo/nginx/tmp" "$demo/logs"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for candidate in $(shuf -i 20000-60000 -n 50); do
    if port_free "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "run-demo: no free port found" >&2; exit 1; }

n="$demo/nginx"
cat > "$n/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $n/error.log;
pid $n/nginx.pid;
events { worker_connections 64; }
http {
    access_log $n/access.log;
    client_body_temp_path $n/tmp/body;
    proxy_temp_path $n/tmp/proxy;
    fastcgi_temp_path $n/tmp/fastcgi;
    uwsgi_temp_path $n/tmp/uwsgi;
    scgi_temp_path $n/tmp/scgi;
    types { text/html html htm; image/gif gif; image/png png; text/css css; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        server_name localhost;
        root $root/examples/site;
    }
}
CONF
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx_bin" -p "$n" -c "$n/nginx.conf" -e "$n/error.log" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null || true; wait $nginx_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do port_free "$port" || break; sleep 0.1; done
port_free "$port" && { echo "run-demo: nginx did not start, see $n/error.log" >&2; exit 1; }

cat > "$demo/demo.ini" <<JOB
; The demo job that make run writes (the port changes from run to run).
[MAIN]
LOG=logs/demo.log
[END]
[HTTP]
NAME=Demo site
URL=http://127.0.0.1/index.html
LOCATION=mirror
LEVEL=3
TRANSLATE=YES
IFMOD=YES
PORT=$port
[END]
JOB

echo "run-demo: serving examples/site on http://127.0.0.1:$port/"
(cd "$demo" && "$build/tovalex" demo.ini)
echo
echo "run-demo: the mirror is in   $demo/mirror  (open $demo/mirror/index.html in a browser)"
echo "run-demo: the job log is     $demo/logs/demo.log"
echo "run-demo: run 'make run' again: unchanged files are skipped."
