#!/usr/bin/env bash
# test-debian.sh RELEASE [COMMAND...]      (RELEASE: bookworm | trixie)
#
# Tries the README's two commands as a new user of that Debian release
# would: builds a minimal root file system of RELEASE with debootstrap (from
# deb.debian.org), clones this repository's committed HEAD into it, and runs
# scripts/main-job.sh and then scripts/run-tests.sh inside it as root
# (chroot, with /proc, /sys and /dev mounted). COMMAND... replaces the two
# commands (e.g. just scripts/main-job.sh).
# Prints each command's exit status, wall time and last lines; their logs
# stay in build-debian-RELEASE/. Everything mounted is unmounted on any
# exit, and the script checks that nothing stays mounted. The root file
# system is kept and reused by the next run; delete the folder to start
# afresh. Needs root; installs debootstrap when missing. Takes about an
# hour with run-tests.sh; not a CI step.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"
case "${1:-}" in
bookworm | trixie) release=$1 ;;
*)
    echo "usage: $0 bookworm|trixie [COMMAND...]" >&2
    exit 2
    ;;
esac
shift
commands=("$@")
((${#commands[@]})) || commands=(scripts/main-job.sh scripts/run-tests.sh)
[[ $(id -u) -eq 0 ]] || { echo "test-debian: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$repo/build-debian-$release
target=$work/root

mkdir -p "$work"
exec 8>"$work/.lock"
flock -n 8 || { echo "test-debian: another run uses $work" >&2; exit 1; }

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[$i]}" || umount -R -l "${mounted[$i]}" || true
    done
    mounted=()
    if findmnt -rn -o TARGET | grep -q "^$target/"; then
        echo "test-debian: FAILED to unmount:" >&2
        findmnt -rn -o TARGET | grep "^$target/" >&2
        exit 1
    fi
}
trap unmount_all EXIT
mount_into() { # mount_into PATH MOUNT_ARGUMENTS...
    local path=$target$1
    shift
    mkdir -p "$path"
    mount "$@" "$path"
    mounted+=("$path")
}

if ! command -v debootstrap >/dev/null; then
    # A fresh machine may hold no package lists yet.
    apt-get -o DPkg::Lock::Timeout=900 update
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
        install -y --no-install-recommends debootstrap
fi
if [[ ! -f $work/.bootstrapped ]]; then
    rm -rf "$target"
    mkdir -p "$work"
    echo -n "test-debian: "
    debian_bootstrap "$release" "$target" "$work/debootstrap.log" git ca-certificates
    touch "$work/.bootstrapped"
fi

mount_into /proc -t proc proc
mount_into /sys -t sysfs sysfs
mount_into /dev --rbind /dev
mount --make-rslave "$target/dev"
cp /etc/resolv.conf "$target/etc/resolv.conf"
# The root's apt fetches through the same proxy as this machine's.
proxy=$(debian_archive_proxy)
if [[ -n $proxy ]]; then
    echo "Acquire::http::Proxy \"$proxy\";" >"$target/etc/apt/apt.conf.d/01tarncomp-proxy"
fi

# A fresh clone of the committed tree, as a user would get it.
head=$(git -C "$repo" rev-parse HEAD)
rm -rf "$target/root/tarncomp"
git clone -q "$repo" "$target/root/tarncomp"
git -C "$target/root/tarncomp" checkout -q --detach "$head"
echo "test-debian: $release, $(cat "$target/etc/debian_version"), tree at $(git -C "$repo" log --oneline -1)"

status=0
results=()
number=0
for command in "${commands[@]}"; do
    number=$((number + 1))
    # scripts/main-job.sh logs to main-job.log; any other command to command-N.log.
    log=$work/command-$number.log
    [[ $command =~ ^scripts/[a-z-]+\.sh$ ]] && log=$work/$(basename "$command" .sh).log
    start=$SECONDS
    echo "test-debian: running $command (log: $log)"
    set +e
    chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "cd /root/tarncomp && $command" </dev/null >"$log" 2>&1
    result=$?
    set -e
    ((result == 0)) || status=1
    results+=("$command: exit $result after $((SECONDS - start)) s")
    echo "--- $command: last lines"
    tail -n 8 "$log"
done
echo "test-debian: $release results:"
printf '  %s\n' "${results[@]}"
unmount_all
echo "test-debian: nothing left mounted under $target"
exit $status
