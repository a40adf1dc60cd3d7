#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tovalex
# need, when they are missing. Quiet when everything is there.
# With --fuzz: also clang and its libFuzzer, for the fuzz targets (scripts/fuzz.sh).
set -euo pipefail

packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libssl-dev openssl libncurses-dev nginx-light tmux vsftpd python3-pyftpdlib
          man-db groff-base python3-yaml)
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# nginx-light and the full nginx both provide the binary the tests start.
if [[ " ${missing[*]} " == *" nginx-light "* ]] && command -v nginx >/dev/null 2>&1; then
    missing=("${missing[@]/nginx-light/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run as root (or: sudo apt-get install ${missing[*]})" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The package starts a system nginx on port 80; the project runs its own.
# vsftpd's package does the same on port 21; the tests start their own.
if command -v systemctl >/dev/null 2>&1; then
    systemctl disable --now nginx >/dev/null 2>&1 || true
    systemctl disable --now vsftpd >/dev/null 2>&1 || true
fi
