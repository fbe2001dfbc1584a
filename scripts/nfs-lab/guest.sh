#!/bin/sh
# The lab guest's first process after the initramfs: the host's tree read-only
# below a tmpfs. Mounts what a system needs, joins the lab's links and the
# lab directory (9p tag "lab", read-write), then plays the role that the
# kernel's command line names (lab.role=server|client1|client2). It never
# returns: at the end it powers the guest off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=0755 run /run
mount -t tmpfs -o mode=1777 shm /dev/shm
here=$(dirname "$0")
# A tmpfs of the guest's own for /tmp, unless the lab's tree lies there.
case $here in /tmp/*) ;; *) mount -t tmpfs -o mode=1777 tmp /tmp ;; esac
role=
for word in $(cat /proc/cmdline); do
  case $word in lab.role=*) role=${word#lab.role=} ;; esac
done
off() { sync; echo o >/proc/sysrq-trigger; sleep 60; }
say() { echo "lab-$role: $*" >/dev/console; }
hostname "$role"
modprobe virtio_net
# Entropy from the host: without it the first getrandom() of a fresh
# emulated guest waits most of a minute.
modprobe virtio-rng
modprobe 9pnet_virtio
mkdir -p /lab
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=none lab /lab \
  || { say "cannot mount the lab directory"; off; }
# The lab's addresses: each client on a link of its own to the server.
ip link set lo up
case $role in
  server)
    ip link set eth0 up; ip addr add 10.23.1.1/24 dev eth0
    ip link set eth1 up; ip addr add 10.23.2.1/24 dev eth1 ;;
  client1) ip link set eth0 up; ip addr add 10.23.1.2/24 dev eth0 ;;
  client2) ip link set eth0 up; ip addr add 10.23.2.2/24 dev eth0 ;;
esac
say "up"
case $role in server) part=server ;; *) part=client ;; esac
. "$here/role-$part.sh" >"/lab/$role.log" 2>&1 || say "role script failed: $?"
say "done"
off
