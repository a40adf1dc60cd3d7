#!/usr/bin/env bash
# HTTPS download cost against a peer in one run: the program (build/tovalex,
# one HTTP assignment in a home of its own) and curl each fetch the same
# large file from nginx with TLS on 127.0.0.1, certified by an authority
# made here and trusted through SSL_CERT_FILE only. Prints wall and
# processor time of both. Not part of the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size_mb="${2:-1024}"
program="$build/tovalex"
[ -x "$program" ] || { echo "bench: build the target tovalex first" >&2; exit 1; }
work="$(mktemp -d)"
nginx_pid=
trap '[ -n "$nginx_pid" ] && kill $nginx_pid 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/site" "$work/n/tmp" "$work/pki" "$work/empty" "$work/run" "$work/home/h" "$work/home/c" "$work/home/d"
cd "$work/pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=Bench CA" \
    -keyout ca.key -out ca.pem 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile ext.cnf \
    -out server.pem 2>/dev/null
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/site/big.bin"
port=$(shuf -i 20000-32000 -n 1)
cat > "$work/n/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $work/n/error.log; pid $work/n/nginx.pid;
events { worker_connections 16; }
http { access_log off; client_body_temp_path $work/n/tmp/b; proxy_temp_path $work/n/tmp/p;
  fastcgi_temp_path $work/n/tmp/f; uwsgi_temp_path $work/n/tmp/u; scgi_temp_path $work/n/tmp/s;
  server { listen 127.0.0.1:$port ssl; root $work/site;
    ssl_certificate $work/pki/server.pem; ssl_certificate_key $work/pki/server.key; } }
CONF
nginx -p "$work/n" -c "$work/n/nginx.conf" -e "$work/n/error.log" & nginx_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
export SSL_CERT_FILE="$work/pki/ca.pem" SSL_CERT_DIR="$work/empty"
# The program's own setup lives in the work folder, never in the user's.
export HOME="$work/home/h" XDG_CONFIG_HOME="$work/home/c" TOVALEX_DIALUP_DIR="$work/home/d"
printf '[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=bench\nURL=https://localhost/big.bin\nLOCATION=mirror\nPORT=%s\n[END]\n' \
    "$port" > "$work/run/job.ini"
run() {  # name, command...: wall seconds, user and system processor seconds
    local name=$1; shift
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f '%U %S' -o "$work/cpu" "$@"
    t1=$(date +%s.%N)
    awk -v n="$name" -v a="$t0" -v b="$t1" -v cpu="$(cat "$work/cpu")" -v mb="$size_mb" 'BEGIN {
      split(cpu, u, " "); printf "%-15s %6.2f s wall, cpu user %5.2f s + system %5.2f s = %5.2f s, %d MiB\n",
      n, b - a, u[1], u[2], u[1] + u[2], mb }'
}
for round in 1 2; do
(cd "$work/run" && run tovalex sh -c 'exec "$0" job.ini > /dev/null' "$program")
cmp -s "$work/site/big.bin" "$work/run/mirror/big.bin" || { echo "bench: the program's copy differs" >&2; exit 1; }
rm -rf "$work/run/mirror"
run "curl -o" curl -sS --cacert "$SSL_CERT_FILE" -o "$work/curl.bin" "https://localhost:$port/big.bin"
cmp -s "$work/site/big.bin" "$work/curl.bin" || { echo "bench: curl's copy differs" >&2; exit 1; }
rm -f "$work/curl.bin"
done
