#!/usr/bin/env bash
# Runs the README's two commands, scripts/run.sh and then scripts/test.sh, as a new user would:
# on a clean Debian 12 system (a chroot made with debootstrap, scripts/debian-chroot.sh) with a
# fresh clone of this repository's current branch and nothing else: no git, no build tools, no
# conformance streams. Prints how long each command took and whether it passed. Needs root.
# The system is kept in CHROOT (default /var/tmp/orvane-fresh): remove it for a machine that is
# clean again (the packages the first run installed stay). The output of each command is kept in
# CHROOT/<command>.log, the clone in CHROOT/orvane. CPU-heavy (every build from scratch): run it at a low priority,
#   nice -n 10 scripts/check-fresh-machine.sh [run|test|both]    (default both)
# KEEP_BUILD=1 brings an existing clone up to the branch in place, keeping its build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-both}
case $what in run | test | both) ;; *) echo "usage: $0 [run|test|both]" >&2; exit 2 ;; esac
chroot_dir=${CHROOT:-/var/tmp/orvane-fresh}
branch=$(git rev-parse --abbrev-ref HEAD)
commit=$(git rev-parse --short HEAD)
clone="$chroot_dir/orvane"  # /orvane inside the chroot

# shellcheck source=scripts/debian-chroot.sh
. scripts/debian-chroot.sh
debian_chroot_make "$chroot_dir"
if [ "${KEEP_BUILD:-0}" = 1 ] && [ -d "$clone/.git" ]; then
  git -C "$clone" fetch --quiet "$PWD" "$branch"
  git -C "$clone" checkout --quiet --detach FETCH_HEAD
else
  rm -rf "$clone"
  git clone --quiet --branch "$branch" "$PWD" "$clone"
fi
echo "== clone of $branch at $commit in $clone"
debian_chroot_mount "$chroot_dir"

results=()
run_in_chroot() {  # name of the script in scripts/
  local name=$1 log="$chroot_dir/$1.log" start end rc=0
  echo "== scripts/$name.sh in the chroot (output in $log)"
  start=$(date +%s)
  chroot "$chroot_dir" env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /orvane && scripts/$name.sh" </dev/null >"$log" 2>&1 || rc=$?
  end=$(date +%s)
  tail -n 15 "$log"
  results+=("scripts/$name.sh: $([ $rc -eq 0 ] && echo passed || echo "failed (exit $rc)") in $(((end - start) / 60)) min $(((end - start) % 60)) s")
  return $rc
}

status=0
if [ "$what" != test ]; then run_in_chroot run || status=1; fi
if [ "$what" != run ]; then run_in_chroot test || status=1; fi
echo "== on a clean Debian 12 system, $branch at $commit:"
printf '  %s\n' "${results[@]}"
exit $status
