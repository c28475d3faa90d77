#!/usr/bin/env bash
# Installs the Debian package of Orvane on a clean Debian 12 system and runs `orvane --version`
# there. The clean system is a chroot made with debootstrap from the Debian mirror apt already
# uses (kept in CHROOT for later runs; remove it to start afresh). Needs root. Slow the first time
# (the base system and Qt are downloaded), so it is not part of the test run.
#   scripts/check-deb-install.sh [PACKAGE.deb]   (default: the newest build/orvane_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."

chroot_dir=${CHROOT:-/var/tmp/orvane-bookworm}
deb=${1:-$(ls -t build/orvane_*.deb 2>/dev/null | head -1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "check-deb-install: no package; run cpack in build/ first" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "check-deb-install: debootstrap is missing (scripts/install-deps.sh)" >&2; exit 2; }

# The mirror apt is set up with here (a deb822 or one-line source), else Debian's own.
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)[[:space:]]*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1=="deb" && $2 ~ /\/debian\/?$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}

if [ ! -x "$chroot_dir/usr/bin/apt-get" ]; then
  echo "== debootstrap bookworm into $chroot_dir from $mirror"
  rm -rf "$chroot_dir"
  debootstrap --variant=minbase bookworm "$chroot_dir" "$mirror"
fi

name=$(basename "$deb")
cp "$deb" "$chroot_dir/tmp/$name"
mounted=()
cleanup() { for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done; }
trap cleanup EXIT
for fs in proc sys dev; do
  if ! mountpoint -q "$chroot_dir/$fs"; then mount --bind "/$fs" "$chroot_dir/$fs"; mounted+=("$chroot_dir/$fs"); fi
done
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf" 2>/dev/null || true

echo "== installing $name and what it depends on"
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "/tmp/$name"
echo "== depends: $(chroot "$chroot_dir" dpkg-query -W -f='${Depends}' orvane)"
echo "== orvane --version in the chroot"
chroot "$chroot_dir" orvane --version
chroot "$chroot_dir" orvane-decode --help >/dev/null 2>&1 || chroot "$chroot_dir" sh -c 'command -v orvane-decode'
chroot "$chroot_dir" sh -c 'command -v orvane-play'
echo "check-deb-install: ok"
