#!/usr/bin/env bash
# The robot against the tools its users would otherwise pick, in one run on
# 127.0.0.1: one large file (1 GiB and 100 MiB) against curl and wget, and a
# crawl of a generated site against wget -r -k and wget2 -r -k (its default
# 5 threads, and 10). The crawl runs on the loopback and again through
# scripts/delay-proxy.py, a relay that delays every chunk by D ms each way
# (a network with a round trip of 2 D ms). The tools take turns (the order
# turns round every round, and the disk is synced before each run so that
# no tool pays for another's writes), each measurement is repeated, and the
# best run of each is shown with its ratio to the robot: above 1.00 the
# robot is the faster. "files" counts the mirror's files: the robot's kept
# originals of rewritten pages (in the mirror's .tovalex folder) are left
# out, as wget -k keeps none. "peak MiB" is the highest of all rounds. A
# tool that ended with a non-zero status in any round is marked "!exit N".
# Not part of the tests.
#
#   scripts/bench.sh [BUILD_DIR] [ROUNDS] [PAGES] [LEVEL]
#
# BENCH_DELAYS lists the delays D in ms (default "0 1 10"; empty: none);
# BENCH_LARGE=no leaves the large files out; BENCH_CONNECTIONS=N gives the
# robot's crawl CONNECTIONS=N (default: the robot's own default). wget2 is installed (Debian
# package wget2) when it is missing and the script runs as root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-3}"
pages="${3:-2000}"
level="${4:-5}"
delays="${BENCH_DELAYS-0 1 10}"
large="${BENCH_LARGE:-yes}"
robot="$build/tovalex"
[ -x "$robot" ] || { echo "bench: build the robot first ($robot)" >&2; exit 1; }
if ! command -v wget2 >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
        echo "bench: installing wget2 ..." >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wget2 >/dev/null
    else
        echo "bench: wget2 is missing (apt-get install wget2)" >&2; exit 1
    fi
fi
for tool in curl wget wget2 nginx python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install ${tool##*/})" >&2; exit 1; }
done

work="$(mktemp -d)"
nginx_pid=""
relay_pid=""
trap '[ -n "$relay_pid" ] && kill $relay_pid 2>/dev/null; [ -n "$nginx_pid" ] && kill $nginx_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/site" "$work/n/tmp" "$work/home"
export HOME="$work/home"  # no tool reads or writes the user's own settings

echo "bench: writing the files and a site of $pages pages ..." >&2
if [ "$large" = yes ]; then
    head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/site/big1g.bin"
    head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/site/big100m.bin"
fi
python3 "$root/scripts/gen-site.py" "$work/site/gen" "$pages" 20

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for candidate in $(shuf -i 20000-60000 -n 50); do
    if port_free "$candidate" && port_free $((candidate + 1)) && port_free $((candidate + 2)); then port=$candidate; break; fi
done
cat > "$work/n/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $work/n/error.log; pid $work/n/nginx.pid;
events { worker_connections 512; }
http { access_log $work/n/access.log; client_body_temp_path $work/n/tmp/b; proxy_temp_path $work/n/tmp/p;
  fastcgi_temp_path $work/n/tmp/f; uwsgi_temp_path $work/n/tmp/u; scgi_temp_path $work/n/tmp/s;
  types { text/html html; image/gif gif; } default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $work/site/gen; }
  server { listen 127.0.0.1:$((port + 1)); root $work/site; } }
CONF
nginx -p "$work/n" -c "$work/n/nginx.conf" -e "$work/n/error.log" & nginx_pid=$!
for _ in $(seq 1 50); do port_free $((port + 1)) || break; sleep 0.1; done
files_port=$((port + 1))
relay_port=$((port + 2))

# relay D: the delaying relay in front of the site, or none for D "-".
relay() {
    if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; relay_pid=""; fi
    [ "$1" = - ] && return
    python3 "$root/scripts/delay-proxy.py" "$relay_port" "$port" "$1" & relay_pid=$!
    for _ in $(seq 1 50); do port_free "$relay_port" || break; sleep 0.1; done
}

# run NAME DIR COMMAND... : one measurement; appends "name wall cpu maxkib requests files status" to results.
results="$work/results"
run() {
    local name="$1" dir="$2"; shift 2
    rm -rf "$dir"; mkdir -p "$dir"
    : > "$work/n/access.log"
    sync
    local t0 t1
    t0=$(date +%s.%N)
    (cd "$dir" && /usr/bin/time -f '%U %S %M %x' -o "$work/time" "$@" > /dev/null 2>&1) || true
    t1=$(date +%s.%N)
    sleep 0.2  # let nginx write its log
    local requests files
    requests=$(wc -l < "$work/n/access.log")
    files=$(find "$dir" -type f ! -name '*.ini' ! -name '*.log' ! -path '*/.tovalex/*' | wc -l)
    read -r user sys kib status < <(tail -n 1 "$work/time")
    echo "$name $(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}') $(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%.3f", u+s}') $kib $requests $files $status" >> "$results"
}

# turn N ITEM... : the items rotated left by N, so that each tool goes first in turn.
turn() {
    local n=$(($1 % ($# - 1))); shift
    echo "${@:n+1}" "${@:1:n}"
}

job() {  # job DIR URL LEVEL TRANSLATE PORT
    printf '[HTTP]\nURL=%s\nLOCATION=out\nLEVEL=%s\nTRANSLATE=%s\nPORT=%s\n%s[END]\n' "$2" "$3" "$4" "$5" \
        "${BENCH_CONNECTIONS:+CONNECTIONS=$BENCH_CONNECTIONS
}" > "$1.ini"
}

# crawl WORK CRAWL_PORT: one round of the crawl tools against the site at that port.
crawl() {
    local w="$1" at="$2" r="$3"
    job "$work/job-$w" "http://127.0.0.1/index.html" "$level" YES "$at"
    for tool in $(turn $((r - 1)) tovalex wget wget2 wget2t10); do
        case $tool in
            tovalex) run "tovalex:$w" "$work/r" "$robot" "$work/job-$w.ini" ;;
            wget) run "wget:$w" "$work/w" wget -q -r -l "$level" -k -nH "http://127.0.0.1:$at/index.html" ;;
            wget2) run "wget2:$w" "$work/w2" wget2 -q -r -l "$level" -k -nH "http://127.0.0.1:$at/index.html" ;;
            wget2t10) run "wget2t10:$w" "$work/w2" wget2 -q -r -l "$level" -k -nH --max-threads=10 \
                "http://127.0.0.1:$at/index.html" ;;
        esac
    done
}

works=""
if [ "$large" = yes ]; then
    for f in big1g big100m; do job "$work/job-$f" "http://127.0.0.1/$f.bin" 1 NO "$files_port"; done
    works="big1g big100m"
fi
works="$works crawl"
for d in $delays; do works="$works crawl-d$d"; done
for r in $(seq 1 "$rounds"); do
    echo "bench: round $r of $rounds" >&2
    if [ "$large" = yes ]; then
        for f in big1g big100m; do
            for tool in $(turn $((r - 1)) tovalex curl wget); do
                case $tool in
                    tovalex)
                        run "tovalex:$f" "$work/r" "$robot" "$work/job-$f.ini"
                        cmp -s "$work/site/$f.bin" "$work/r/out/$f.bin" || echo "bench: the robot's copy of $f differs" >&2 ;;
                    curl) run "curl:$f" "$work/c" curl -s -o out.bin "http://127.0.0.1:$files_port/$f.bin" ;;
                    wget) run "wget:$f" "$work/w" wget -q -O out.bin "http://127.0.0.1:$files_port/$f.bin" ;;
                esac
            done
        done
    fi
    crawl crawl "$port" "$r"
    for d in $delays; do
        echo "bench: round $r, the crawl through a delay of $d ms each way" >&2
        relay "$d"
        crawl "crawl-d$d" "$relay_port" "$r"
    done
    relay -
done

echo
awk -v level="$level" -v pages="$pages" -v works="$works" '
{ key = $1
  if ($7 != 0) failed[key] = $7
  if (!(key in wall) || $2 < wall[key]) { wall[key] = $2; cpu[key] = $3; mem[key] = $4; req[key] = $5; files[key] = $6 }
  if ($4 > peak[key]) peak[key] = $4 }
END {
  printf "%-22s %-9s %8s %8s %9s %9s %7s %8s %9s %9s\n", "work", "tool", "wall s", "cpu s", "peak MiB", "requests", "files", "files/s", "wall/rob", "cpu/rob"
  n = split(works, order, " ")
  m = split("tovalex curl wget wget2 wget2t10", tools, " ")
  for (i = 1; i <= n; i++) {
    w = order[i]; r = "tovalex:" w
    label = w
    if (w == "crawl") label = "crawl L" level " " pages "p"
    else if (w ~ /^crawl-d/) label = "crawl L" level " D=" substr(w, 8) "ms"
    for (j = 1; j <= m; j++) {
      key = tools[j] ":" w
      if (!(key in wall)) continue
      tool = tools[j] == "wget2t10" ? "wget2 -t10" : tools[j]
      printf "%-22s %-9s %8.2f %8.2f %9.1f %9d %7d %8.0f %9s %9s%s\n", label, tool, wall[key], cpu[key], peak[key] / 1024,
             req[key], files[key], (wall[key] > 0 ? files[key] / wall[key] : 0),
             (r in wall ? sprintf("%.2f", wall[key] / wall[r]) : "-"), (r in wall && cpu[r] > 0 ? sprintf("%.2f", cpu[key] / cpu[r]) : "-"),
             (key in failed ? "  !exit " failed[key] : "")
    }
  }
}' "$results"
