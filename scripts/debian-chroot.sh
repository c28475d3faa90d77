# shellcheck shell=bash
# Sourced by the scripts that check Orvane on a clean Debian 12 system (needs root):
#   debian_chroot_make DIR    makes DIR a minimal Debian 12 system with debootstrap, unless it
#                             is one already, from the Debian mirror apt is set up with here (a
#                             deb822 or one-line source), else from debootstrap's own default
#   debian_chroot_mount DIR   mounts /proc, /sys and /dev (with its submounts) in DIR and the
#                             name server; they are unmounted when the calling script exits
debian_chroot_mounted=()

debian_chroot_make() {
  local dir=$1 mirror
  command -v debootstrap >/dev/null || { echo "debootstrap is missing (scripts/install-deps.sh)" >&2; return 2; }
  [ -x "$dir/usr/bin/apt-get" ] && return 0
  mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)[[:space:]]*$/\1/p' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  [ -n "$mirror" ] || mirror=$(awk '$1=="deb" && $2 ~ /\/debian\/?$/ {print $2; exit}' \
    /etc/apt/sources.list 2>/dev/null || true)
  if grep -q " $dir/" /proc/mounts; then
    echo "$dir is not a Debian system but has something mounted in it: unmount it first" >&2
    return 2
  fi
  echo "== debootstrap bookworm into $dir from ${mirror:-the default mirror of debootstrap}"
  rm -rf "$dir"
  debootstrap --variant=minbase bookworm "$dir" ${mirror:+"$mirror"}
}

debian_chroot_unmount() {
  local m
  for m in "${debian_chroot_mounted[@]}"; do umount -R "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  debian_chroot_mounted=()
}

debian_chroot_mount() {
  local dir=$1 fs
  trap debian_chroot_unmount EXIT
  for fs in proc sys dev; do
    if ! mountpoint -q "$dir/$fs"; then
      mount --rbind "/$fs" "$dir/$fs"
      mount --make-rslave "$dir/$fs"
      debian_chroot_mounted+=("$dir/$fs")
    fi
  done
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
}
