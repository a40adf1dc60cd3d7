#!/usr/bin/env bash
# What an IFMOD re-run over an unchanged site costs the server: the
# requests, their answers and the body bytes nginx sent, from nginx's
# access log. Generates a site (scripts/gen-site.py), serves it with nginx
# on a free port of 127.0.0.1, runs the robot on it twice with IFMOD (and
# TRANSLATE) and prints, for each run, the requests by status and the body
# bytes sent. Not a test: it measures.
#
#   scripts/bench-ifmod.sh [PROGRAM] [PAGES] [LEVEL]
#
# PROGRAM defaults to build/tovalex, PAGES to 2000, LEVEL to 5.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build/tovalex}")"
pages="${2:-2000}"
level="${3:-5}"
work="$(mktemp -d)"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/scripts/gen-site.py" "$work/site" "$pages" >/dev/null
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for candidate in $(shuf -i 20000-60000 -n 50); do
    if port_free "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "bench-ifmod: no free port" >&2; exit 1; }

n="$work/nginx"
mkdir -p "$n/tmp"
cat > "$n/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $n/error.log;
pid $n/nginx.pid;
events { worker_connections 64; }
http {
    log_format answers '\$status \$body_bytes_sent "\$request"';
    access_log $n/access.log answers;
    client_body_temp_path $n/tmp/body;
    proxy_temp_path $n/tmp/proxy;
    fastcgi_temp_path $n/tmp/fastcgi;
    uwsgi_temp_path $n/tmp/uwsgi;
    scgi_temp_path $n/tmp/scgi;
    types { text/html html htm; image/gif gif; text/css css; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        root $work/site;
    }
}
CONF
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx_bin" -p "$n" -c "$n/nginx.conf" -e "$n/error.log" &
nginx_pid=$!
for _ in $(seq 1 50); do port_free "$port" || break; sleep 0.1; done

cat > "$work/job.ini" <<JOB
[MAIN]
LOG=job.log
[END]
[HTTP]
NAME=bench
URL=http://127.0.0.1/index.html
LOCATION=mirror
LEVEL=$level
TRANSLATE=YES
IFMOD=YES
PORT=$port
[END]
JOB

# The access log's lines since the given size, summed up.
summary() {
    tail -c +"$(($1 + 1))" "$n/access.log" | awk '
        { requests++; status[$1]++; bytes += $2 }
        END {
            printf "%d requests,", requests
            for (s in status) printf " %s: %d,", s, status[s]
            printf " body bytes %d\n", bytes
        }'
}
settled_size() {
    local last=-1 now
    for _ in $(seq 1 20); do
        now=$(stat -c %s "$n/access.log" 2>/dev/null || echo 0)
        [ "$now" = "$last" ] && break
        last=$now
        sleep 0.1
    done
    echo "$now"
}

echo "bench-ifmod: $program, $pages pages, LEVEL=$level"
before=0
for run in first second; do
    status=0
    (cd "$work" && "$program" -q job.ini) || status=$?
    after=$(settled_size)
    echo "$run run (exit status $status): $(summary "$before")"
    before=$after
done
