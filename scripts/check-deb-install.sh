#!/usr/bin/env bash
# Installs the Debian package of Orvane on a clean Debian 12 system and runs `orvane --version`
# there. The clean system is a chroot made with debootstrap (scripts/debian-chroot.sh; kept in
# CHROOT for later runs; remove it to start afresh). Needs root. Slow the first time
# (the base system and Qt are downloaded), so it is not part of the test run.
#   scripts/check-deb-install.sh [PACKAGE.deb]   (default: the newest build/orvane_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."

chroot_dir=${CHROOT:-/var/tmp/orvane-bookworm}
deb=${1:-$(ls -t build/orvane_*.deb 2>/dev/null | head -1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "check-deb-install: no package; run cpack in build/ first" >&2; exit 2; }
# shellcheck source=scripts/debian-chroot.sh
. scripts/debian-chroot.sh
debian_chroot_make "$chroot_dir"
name=$(basename "$deb")
cp "$deb" "$chroot_dir/tmp/$name"
debian_chroot_mount "$chroot_dir"

echo "== installing $name and what it depends on"
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "/tmp/$name"
echo "== depends: $(chroot "$chroot_dir" dpkg-query -W -f='${Depends}' orvane)"
echo "== orvane --version in the chroot"
chroot "$chroot_dir" orvane --version
chroot "$chroot_dir" orvane-decode --help >/dev/null 2>&1 || chroot "$chroot_dir" sh -c 'command -v orvane-decode'
chroot "$chroot_dir" sh -c 'command -v orvane-play'
echo "check-deb-install: ok"
