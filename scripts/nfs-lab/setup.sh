#!/usr/bin/env bash
# Installs what the NFS lab needs from Debian's packages, when missing: qemu,
# a Debian kernel in /boot, the kernel NFS server and its tools (the guests
# run the host's own), and a static busybox for the guests' initramfs.
set -euo pipefail
missing=()
command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
compgen -G '/boot/vmlinuz-*' >/dev/null || missing+=(linux-image-amd64)
command -v rpc.nfsd >/dev/null || missing+=(nfs-kernel-server)
command -v mount.nfs >/dev/null || missing+=(nfs-common)
command -v rpcbind >/dev/null || missing+=(rpcbind)
{ [ -x /bin/busybox ] && file /bin/busybox | grep -q 'statically linked'; } || missing+=(busybox-static)
command -v cpio >/dev/null || missing+=(cpio)
command -v ss >/dev/null || missing+=(iproute2)
command -v modprobe >/dev/null || missing+=(kmod)
command -v file >/dev/null || missing+=(file)
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "nfs-lab: as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
