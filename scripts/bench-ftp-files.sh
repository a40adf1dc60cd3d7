#!/usr/bin/env bash
# Many small files over FTP, the robot beside lftp, against vsftpd on
# 127.0.0.1 (anonymous, in a folder of its own):
#   - 1,000 small files of one folder: the robot's download by pattern
#     against `lftp mget`;
#   - a tree of 2,000 files: the robot's TREE download against
#     `lftp mirror`, and its TREE upload against `lftp mirror -R`.
# Each round runs every tool once, in turns; the best round of each counts.
# Prints wall and processor times and the robot's wall time as a share of
# lftp's. The robot runs as a user runs it: build/tovalex with a job file.
# Not part of the tests. Needs root (vsftpd), vsftpd and lftp (installed
# from Debian when missing).
#     scripts/bench-ftp-files.sh [BUILD_DIR] [ROUNDS]      (default: build, 3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-3}"
tovalex="$build/tovalex"
[ -x "$tovalex" ] || cmake --build "$build" --target tovalex
[ "$(id -u)" -eq 0 ] || { echo "bench: vsftpd needs root" >&2; exit 1; }
vsftpd=/usr/sbin/vsftpd
[ -x "$vsftpd" ] || { echo "bench: vsftpd is missing (scripts/install-deps.sh)" >&2; exit 1; }
if ! command -v lftp > /dev/null; then
  echo "bench: installing lftp from Debian" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q lftp > /dev/null
fi
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
getent passwd ftp > /dev/null || { echo "bench: vsftpd's anonymous user ftp is missing" >&2; exit 1; }

work="$(mktemp -d)"
chmod 755 "$work"
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null; rm -rf "$work"' EXIT
srv="$work/srv"
mkdir -p "$srv/pub/small" "$srv/pub/tree" "$work/empty" "$work/home" "$work/source"
chmod 755 "$srv" "$work/empty"

# 1,000 files of 1 to 8 KiB; a tree of 2,000 files of 1 to 8 KiB in 10 x 10 folders.
python3 - "$srv/pub/small" "$srv/pub/tree" "$work/source" << 'PY'
import os, random, sys
small, tree, source = sys.argv[1:4]
random.seed(7)
def write(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))
for i in range(1000):
    write(os.path.join(small, "file%04d.dat" % i), random.randint(1024, 8192))
for top in (tree, source):
    n = 0
    for a in range(10):
        for b in range(10):
            folder = os.path.join(top, "d%02d" % a, "e%02d" % b)
            os.makedirs(folder, exist_ok=True)
            for c in range(20):
                write(os.path.join(folder, "f%04d.dat" % n), random.randint(1024, 8192))
                n += 1
PY
chown -R ftp:ftp "$srv/pub"
chmod -R a+rX "$srv/pub" "$work/source"

port=$(shuf -i 20000-30000 -n 1)
cat > "$work/vsftpd.conf" << EOF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$srv
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$((port + 1))
pasv_max_port=$((port + 40))
seccomp_sandbox=NO
secure_chroot_dir=$work/empty
use_localtime=NO
xferlog_enable=NO
syslog_enable=NO
EOF
"$vsftpd" "$work/vsftpd.conf" < /dev/null > "$work/vsftpd.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break
  sleep 0.1
done

backslashed() { printf '%s' "$1" | tr '/' '\\'; }

# robot NAME TRANSFER-LINE: one assignment, logged in anonymously.
robot() {
  local name="$1" line="$2"
  printf '[MAIN]\nLOG=%s\n[END]\n[FTP]\nNAME=%s\nURL=127.0.0.1\nPORT=%s\nUSER=anonymous\nPASSWORD=bench\nTRANSFER=%s\n[END]\n' \
    "$work/job.log" "$name" "$port" "$line" > "$work/job.ini"
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$tovalex" "$work/job.ini" > /dev/null 2> "$work/robot.err" ||
    { echo "bench: the robot failed ($name)" >&2; tail -20 "$work/job.log" >&2; exit 1; }
}

# lftp COMMANDS...
lftp_run() {
  HOME="$work/home" /usr/bin/time -f '%e %U %S' -o "$work/time" \
    lftp -c "set ftp:ssl-allow no; set net:max-retries 1; set cmd:fail-exit yes; open -u anonymous,bench -p $port 127.0.0.1; $*" \
    > /dev/null 2> "$work/lftp.err" || { echo "bench: lftp failed: $*" >&2; cat "$work/lftp.err" >&2; exit 1; }
}

same() {
  diff -r "$1" "$2" > /dev/null || { echo "bench: $3: the copy differs" >&2; exit 1; }
}

declare -A best
record() {  # record KEY: keeps the round with the smallest wall time
  local w u s
  read -r w u s < "$work/time"
  local cpu
  cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
  if [ -z "${best[$1]:-}" ] || awk -v a="$w" -v b="${best[$1]%% *}" 'BEGIN { exit !(a < b) }'; then
    best[$1]="$w $cpu"
  fi
}

for round in $(seq "$rounds"); do
  sync
  rm -rf "$work/robot-small" "$work/lftp-small" "$work/robot-tree" "$work/lftp-tree"
  rm -rf "$srv/pub/up-robot" "$srv/pub/up-lftp"
  mkdir -p "$work/robot-small" "$work/lftp-small" "$work/robot-tree" "$work/lftp-tree"
  # Alternate which tool goes first.
  for turn in 1 2; do
    if [ $(((round + turn) % 2)) -eq 0 ]; then
      robot small "/pub/small/*,$(backslashed "$work/robot-small")\\,OVERWRITE"; record robot-small
      robot tree "/pub/tree/*,$(backslashed "$work/robot-tree")\\,TREE|OVERWRITE"; record robot-tree
      robot upload "$(backslashed "$work/source")\\,/pub/up-robot/,TREE|OVERWRITE"; record robot-up
    else
      lftp_run "mget -O $work/lftp-small pub/small/*"; record lftp-small
      lftp_run "mirror pub/tree $work/lftp-tree"; record lftp-tree
      lftp_run "mirror -R $work/source pub/up-lftp"; record lftp-up
    fi
  done
  same "$srv/pub/small" "$work/robot-small" "robot, small files"
  same "$srv/pub/small" "$work/lftp-small" "lftp, small files"
  same "$srv/pub/tree" "$work/robot-tree" "robot, tree download"
  same "$srv/pub/tree" "$work/lftp-tree" "lftp, tree download"
  same "$work/source" "$srv/pub/up-robot" "robot, tree upload"
  same "$work/source" "$srv/pub/up-lftp" "lftp, tree upload"
done

printf 'vsftpd on 127.0.0.1, best of %s rounds\n' "$rounds"
printf '%-34s %-10s %8s %8s %12s\n' work tool "wall s" "cpu s" "wall/lftp"
for pair in "small:1,000 small files (lftp mget)" "tree:2,000-file tree down (mirror)" "up:2,000-file tree up (mirror -R)"; do
  key="${pair%%:*}"
  label="${pair#*:}"
  read -r rw rc <<< "${best[robot-$key]}"
  read -r lw lc <<< "${best[lftp-$key]}"
  awk -v l="$label" -v rw="$rw" -v rc="$rc" -v lw="$lw" -v lc="$lc" 'BEGIN {
    printf "%-34s %-10s %8.2f %8.2f %12.2f\n", l, "tovalex", rw, rc, (lw > 0 ? rw / lw : 0)
    printf "%-34s %-10s %8.2f %8.2f %12.2f\n", "", "lftp", lw, lc, 1.0 }'
done
