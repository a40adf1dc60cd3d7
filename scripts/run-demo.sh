#!/usr/bin/env bash
# The demo job: starts nginx on a free port of 127.0.0.1 serving
# examples/site and pyftpdlib on another one serving build/demo/ftp-server
# (seeded from examples/ftp/server) to a user of its own, writes a job with
# one [HTTP] and one [FTP] assignment for those ports, runs build/tovalex on
# it, and stops both servers. Run it twice: the second run skips unchanged
# files and moves nothing over FTP.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
demo="$build/demo"
mkdir -p "$demo/nginx/tmp" "$demo/logs"

pids=()
stop_servers() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_servers EXIT

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# The first of $1 consecutive free ports (the FTP server needs its passive range too).
free_port_run() {
    for candidate in $(shuf -i 20000-60000 -n 50); do
        local ok=1
        for ((p = candidate; p < candidate + $1; p++)); do port_free "$p" || { ok=0; break; }; done
        if [ $ok -eq 1 ]; then echo "$candidate"; return 0; fi
    done
    return 1
}
# Waits at most 5 s until the port accepts; false when the server ended first.
await_port() {
    for _ in $(seq 1 50); do
        port_free "$1" || return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
port=$(free_port_run 1) || { echo "run-demo: no free port found" >&2; exit 1; }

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
pids+=($!)
await_port "$port" "$!" || { echo "run-demo: nginx did not start, see $n/error.log" >&2; exit 1; }

# The FTP server: pyftpdlib, one user with a password, writable, its own
# passive ports. The server's folder is seeded once and then kept, so the
# second run finds the first run's uploads there.
ftp_user=demo
ftp_password=demo-pass-2024
ftp_root="$demo/ftp-server"
mkdir -p "$ftp_root" "$demo/ftp-downloads" "$demo/ftp-tree" "$demo/ftp-sync"
cp -rn "$root/examples/ftp/server/." "$ftp_root/"
cp -rn "$root/examples/ftp/sync-local/." "$demo/ftp-sync/"
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "run-demo: pyftpdlib is missing for /usr/bin/python3 (apt-get install python3-pyftpdlib)" >&2; exit 1; }
ftp_port=$(free_port_run 11) || { echo "run-demo: no free ports for the FTP server" >&2; exit 1; }
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$ftp_port" -u "$ftp_user" -P "$ftp_password" -d "$ftp_root" -w \
    -r "$((ftp_port + 1))-$((ftp_port + 10))" </dev/null >"$demo/logs/ftp-server.log" 2>&1 &
pids+=($!)
await_port "$ftp_port" "$!" || { echo "run-demo: the FTP server did not start, see $demo/logs/ftp-server.log" >&2; exit 1; }

# Local paths in TRANSFER lines are written with "\" ("/" marks the server's side).
outgoing="$root/examples/ftp/outgoing"
outgoing="${outgoing//\//\\}"

# The job holds the FTP password: readable by its owner only.
: > "$demo/demo.ini"
chmod 600 "$demo/demo.ini"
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
; Only this server: the link to www.example.org in news.html is written back
; as it stands and never requested.
HOSTS=127.0.0.1
[END]
[FTP]
NAME=Demo FTP
URL=127.0.0.1
PORT=$ftp_port
USER=$ftp_user
PASSWORD=$ftp_password
RETRY=3
RETRY_DELAY=2
; Upload a few files into the server's /incoming/.
TRANSFER=$outgoing\*.*,/incoming/,IFMOD|OVERWRITE
; Download by pattern into ftp-downloads (a folder beside this job file).
TRANSFER=/pub/*.zip,ftp-downloads\,IFMOD|OVERWRITE
; Download a whole tree into ftp-tree.
TRANSFER=/pub/docs/*.*,ftp-tree\,TREE|IFMOD|OVERWRITE
; Synchronise the folder ftp-sync with the server's /sync/, both ways, whole trees.
TRANSFER=ftp-sync\,/sync/,SYNCH|TREE
[END]
JOB

echo "run-demo: serving examples/site on http://127.0.0.1:$port/ and $ftp_root on ftp://127.0.0.1:$ftp_port/"
status=0
(cd "$demo" && "$build/tovalex" demo.ini) || status=$?
echo
echo "run-demo: the mirror is in   $demo/mirror  (open $demo/mirror/index.html in a browser)"
echo "run-demo: FTP uploads in     $ftp_root/incoming  (the server's folder)"
echo "run-demo: FTP downloads in   $demo/ftp-downloads  and the tree in  $demo/ftp-tree"
echo "run-demo: synchronised       $demo/ftp-sync  with  $ftp_root/sync"
echo "run-demo: the job log is     $demo/logs/demo.log"
echo "run-demo: run 'make run' again: unchanged files are skipped, nothing moves over FTP."
exit $status
