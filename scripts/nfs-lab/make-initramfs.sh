#!/usr/bin/env bash
# Builds the lab's initramfs: static busybox, the modules that the 9p root
# and the overlay need (with what they depend on, in load order) and
# initramfs-init as /init.
#
#   make-initramfs.sh KERNEL_VERSION OUTPUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=$1
output=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/modules"
cp /bin/busybox "$tree/bin/busybox"
file "$tree/bin/busybox" | grep -q 'statically linked' \
  || { echo "make-initramfs: /bin/busybox is not static (install busybox-static)" >&2; exit 1; }
cp "$here/initramfs-init" "$tree/init"
chmod 755 "$tree/init"
: >"$tree/modules.order"
for module in virtio_pci 9pnet_virtio 9p overlay; do
  modprobe -S "$version" --show-depends "$module" | while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    name=$(basename "$path")
    grep -qx "$name" "$tree/modules.order" && continue
    case $path in
      *.ko.xz) xz -dc "$path" >"$tree/modules/${name%.xz}"; name=${name%.xz} ;;
      *) cp "$path" "$tree/modules/$name" ;;
    esac
    echo "$name" >>"$tree/modules.order"
  done
done
(cd "$tree" && find . | cpio -o -H newc --quiet) | gzip -1 >"$output"
