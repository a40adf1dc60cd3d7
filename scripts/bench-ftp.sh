#!/usr/bin/env bash
# Download speed and processor time against a peer in one run: the robot's
# FTP code (the test-only driver ftp_fetch) and `lftp -c get` each fetch the
# same large file from pyftpdlib on 127.0.0.1; prints wall and processor
# times of both. Not part of the tests.
#     scripts/bench-ftp.sh [BUILD_DIR] [SIZE_MB]      (default: build, 1024)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size_mb="${2:-1024}"
fetch="$build/tests/ftp/ftp_fetch"
[ -x "$fetch" ] || cmake --build "$build" --target ftp_fetch
if ! command -v lftp > /dev/null; then
  echo "bench: installing lftp from Debian" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q lftp > /dev/null
fi
/usr/bin/python3 -c 'import pyftpdlib' 2> /dev/null || { echo "bench: python3-pyftpdlib is missing (scripts/install-deps.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work="$(mktemp -d)"
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/robot" "$work/lftp" "$work/home"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/root/big.bin"
port=$(shuf -i 20000-50000 -n 1)
user=bench
password="bench-$$"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -u "$user" -P "$password" -d "$work/root" \
  -r "$((port + 1))-$((port + 20))" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 50); do
  (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break
  sleep 0.1
done

# Each client reads the file once from the page cache, as the other does.
cat "$work/root/big.bin" > /dev/null
/usr/bin/time -f '%e %U %S' -o "$work/robot.time" \
  "$fetch" 127.0.0.1 "$port" "$user" "$password" big.bin "$work/robot" > /dev/null
HOME="$work/home" /usr/bin/time -f '%e %U %S' -o "$work/lftp.time" \
  lftp -c "set ftp:ssl-allow no; set net:max-retries 1; open -u $user,$password -p $port 127.0.0.1; get big.bin -o $work/lftp/big.bin" > /dev/null
cmp -s "$work/root/big.bin" "$work/robot/big.bin" || { echo "bench: the robot's copy differs" >&2; exit 1; }
cmp -s "$work/root/big.bin" "$work/lftp/big.bin" || { echo "bench: lftp's copy differs" >&2; exit 1; }
read -r rw ru rs < "$work/robot.time"
read -r lw lu ls < "$work/lftp.time"
awk -v mb="$size_mb" -v rw="$rw" -v ru="$ru" -v rs="$rs" -v lw="$lw" -v lu="$lu" -v ls="$ls" 'BEGIN {
  printf "%d MB from pyftpdlib on 127.0.0.1\n", mb
  printf "tovalex  wall %6.2f s  cpu user %5.2f s + system %5.2f s = %5.2f s\n", rw, ru, rs, ru + rs
  printf "lftp     wall %6.2f s  cpu user %5.2f s + system %5.2f s = %5.2f s\n", lw, lu, ls, lu + ls }'
