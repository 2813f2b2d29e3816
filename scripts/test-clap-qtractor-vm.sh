#!/usr/bin/env bash
# test-clap-qtractor-vm.sh BUILD_DIR
#
# Runs scripts/test-clap-qtractor.sh in full (the scan, then a Qtractor
# session with BUILD_DIR/TarnComp.clap playing audio, and a screenshot)
# inside a virtual machine, because Qtractor's engine needs the ALSA
# sequencer and a container's kernel has none. The machine boots Debian 12's
# own kernel under qemu, loads the sequencer modules and runs the test as
# its first and only process, then powers off.
#   1. A Debian 12 root with the kernel, Qtractor, Xvfb, JACK and the X tools
#      is made by debootstrap (from deb.debian.org or this machine's mirror)
#      into build-qtractor-vm/root, kept and reused by the next run: delete
#      the folder to start afresh. The plug-in is built on Debian 12, so it
#      runs there as it is.
#   2. The plug-in, the test and a small init program are copied into the
#      root, which becomes an ext4 image (mkfs.ext4 -d, no mount needed).
#   3. qemu-system-x86_64 boots it (software emulation when there is no
#      /dev/kvm: slow, so the boot may take several minutes); the test's
#      output comes back on the serial console.
#   4. The screenshots are read back from the image (debugfs) into
#      BUILD_DIR/qtractor-clap-vm.png (Qtractor with the plug-in's window)
#      and BUILD_DIR/qtractor-mixer-vm.png; the image is then deleted.
# Needs root (debootstrap, chroot) and the 'qtractor-vm' packages of
# scripts/setup-deps.sh. Exits with the test's status (77: skipped), or
# non-zero when the machine could not run it. Not a CI step: it takes
# minutes to tens of minutes. qemu is stopped on any exit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"
if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$repo/build-qtractor-vm
target=$work/root
[[ $(id -u) -eq 0 ]] || { echo "test-clap-qtractor-vm: needs root (debootstrap, chroot)" >&2; exit 1; }
for tool in debootstrap qemu-system-x86_64 mkfs.ext4 debugfs; do
    command -v "$tool" >/dev/null || {
        echo "test-clap-qtractor-vm: $tool is missing (scripts/setup-deps.sh --qtractor-vm)" >&2
        exit 1
    }
done
[[ -f $build/TarnComp.clap ]] || {
    echo "test-clap-qtractor-vm: no $build/TarnComp.clap (build TarnComp_clap)" >&2
    exit 1
}
# What the machine needs: its kernel and the tools to boot it, and what
# test-clap-qtractor.sh needs (Debian 12 keeps JACK's example clients in jackd2).
packages=(linux-image-amd64 initramfs-tools kmod procps
    qtractor xvfb jackd2 x11-utils xdotool imagemagick python3 fonts-dejavu-core)

mkdir -p "$work"
exec 8>"$work/.lock"
flock -n 8 || { echo "test-clap-qtractor-vm: another run uses $work" >&2; exit 1; }

image=$work/root.img
console=$work/console.log
qemu_pid=
cleanup() {
    if [[ -n $qemu_pid ]]; then
        kill "$qemu_pid" 2>/dev/null || true
        wait "$qemu_pid" 2>/dev/null || true
    fi
    rm -f "$image" "$build"/qtractor-*-vm.png.part
}
trap cleanup EXIT
# Interrupted, end through the exit trap too, so that qemu never outlives the script.
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ ! -f $work/.bootstrapped ]]; then
    rm -rf "$target"
    echo -n "test-clap-qtractor-vm: "
    debian_bootstrap bookworm "$target" "$work/debootstrap.log" "${packages[@]}"
    # The downloaded packages would only make every image larger.
    rm -f "$target"/var/cache/apt/archives/*.deb
    touch "$work/.bootstrapped"
fi
kernel=$(find "$target/boot" -name 'vmlinuz-*' | sort -V | tail -n1)
initrd=$(find "$target/boot" -name 'initrd.img-*' | sort -V | tail -n1)
[[ -n $kernel && -n $initrd ]] || {
    echo "test-clap-qtractor-vm: no kernel or initramfs in $target/boot" >&2
    exit 1
}

# The test and what it tests, beside the program the kernel starts first.
rm -rf "$target/opt/tarncomp"
mkdir -p "$target/opt/tarncomp"
cp "$build/TarnComp.clap" "$repo/scripts/test-clap-qtractor.sh" "$target/opt/tarncomp/"
cat >"$target/opt/tarncomp/init" <<'INIT'
#!/bin/bash
# The machine's first process: the file systems a desktop session expects,
# the ALSA sequencer (and a dummy sound card), the test, then power off.
export PATH=/usr/local/bin:/usr/bin:/usr/sbin:/bin:/sbin LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mount -o remount,rw /
modprobe snd-seq && modprobe snd-dummy
echo "vm: kernel $(uname -r), $(nproc) CPUs; sound devices: $(ls /dev/snd | tr '\n' ' ')"
cd /opt/tarncomp
start=$(date +%s)
bash ./test-clap-qtractor.sh /opt/tarncomp >result.log 2>&1
status=$?
cat result.log
echo "vm: test-clap-qtractor.sh exit $status after $(($(date +%s) - start)) s"
echo "$status" >status
sync
mount -o remount,ro /
echo o >/proc/sysrq-trigger
sleep 60
INIT
chmod +x "$target/opt/tarncomp/init"

# The image: the root's size with room for the session's files.
size=$(($(du -sm "$target" | cut -f1) + 512))
echo "test-clap-qtractor-vm: making a ${size} MiB image"
mkfs.ext4 -q -F -L tarncomp-vm -d "$target" "$image" "${size}M"

# The screenshots of an earlier run would pass for this run's.
rm -f "$build/qtractor-clap-vm.png" "$build/qtractor-mixer-vm.png"
accel=tcg
[[ -w /dev/kvm ]] && accel=kvm
echo "test-clap-qtractor-vm: booting $(basename "$kernel") ($accel); console: $console"
start=$SECONDS
qemu-system-x86_64 -machine q35,accel=$accel -smp 2 -m 2560 -nographic -no-reboot \
    -kernel "$kernel" -initrd "$initrd" \
    -append "root=/dev/vda rw console=ttyS0 panic=-1 quiet init=/opt/tarncomp/init" \
    -drive "file=$image,format=raw,if=virtio" -nic none \
    </dev/null >"$console" 2>&1 &
qemu_pid=$!
# A generous limit: under software emulation the boot alone takes minutes.
limit=${TARNCOMP_VM_TIMEOUT:-2400}
while kill -0 "$qemu_pid" 2>/dev/null && ((SECONDS - start < limit)); do
    sleep 5
done
if kill -0 "$qemu_pid" 2>/dev/null; then
    echo "test-clap-qtractor-vm: the machine did not power off within $limit s" >&2
    tail -n 30 "$console" >&2
    exit 1
fi
wait "$qemu_pid" || true
qemu_pid=
echo "test-clap-qtractor-vm: the machine ran $((SECONDS - start)) s"
grep -aE '^(vm:|test-clap-qtractor|qtractor_plugin_scan|recorded|---)' "$console" || true

status=$(debugfs -R "cat /opt/tarncomp/status" "$image" 2>/dev/null | tr -dc 0-9)
[[ -n $status ]] || {
    echo "test-clap-qtractor-vm: the test did not finish; the console's last lines:" >&2
    tail -n 30 "$console" >&2
    exit 1
}
debugfs -R "cat /opt/tarncomp/result.log" "$image" 2>/dev/null >"$work/result.log"
# The screenshots: Qtractor with the plug-in's window, and the mixer before it
# was opened (which shows where the double click went when the window did not open).
for shot in qtractor-clap qtractor-mixer; do
    if debugfs -R "dump /opt/tarncomp/$shot.png $build/$shot-vm.png.part" "$image" >/dev/null 2>&1 &&
        [[ -s $build/$shot-vm.png.part ]]; then
        mv "$build/$shot-vm.png.part" "$build/$shot-vm.png"
        echo "test-clap-qtractor-vm: screenshot: $build/$shot-vm.png"
    fi
done
echo "test-clap-qtractor-vm: the test's exit status: $status (its output: $work/result.log)"
exit "$status"
