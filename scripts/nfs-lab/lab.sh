#!/usr/bin/env bash
# The NFS lab: an NFS server and two client guests under qemu, each with its
# own kernel and page cache, the writers-and-pickers load on both clients
# for one mount row at a time, and what became of every rumour.
#
#   scripts/nfs-lab/lab.sh [--runs N] [--seconds S] [--keep] ROW...
#   scripts/nfs-lab/lab.sh all
#
# Rows (row_settings below): v4.2, v3, v3-flock, v3-nolock, v4.2-stop,
# v4.2-soft-stop, v4.2-rewrite ("all" is these seven), and v4.2-rewrite-keep
# (the rewrite keeping every replaced store, to find the lines appended to
# one). It builds the project (build/nfs-lab), installs what it needs
# (setup.sh), boots the guests from the host's own tree (read-only 9p with a
# tmpfs overlay, Debian's kernel from /boot) and links them to each other
# only: socket links on 127.0.0.1, no other network. Not part of the test
# suite: a run of all rows takes about half an hour. Results: bench/README.md.
#
# Settings: LAB_ACCEL=kvm|tcg (default: kvm when a guest boots with it),
# LAB_WORK (default a new directory under /tmp, removed unless --keep),
# LAB_SLOTS (doors and as many plug-in writers a client, default 16),
# LAB_SMP (processors a guest, default 2), LAB_LEASE (nfsd's lease and the
# grace periods in seconds, default 15).
set -euo pipefail
# Everything runs from main(), which bash reads whole before it starts: an
# edit of this file during a run changes nothing of that run.
main() {
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
runs=1
seconds=
keep=0
rows=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -e/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    all) rows+=(v4.2 v3 v3-flock v3-nolock v4.2-stop v4.2-soft-stop v4.2-rewrite); shift ;;
    -*) echo "lab.sh: unknown option $1" >&2; exit 2 ;;
    *) rows+=("$1"); shift ;;
  esac
done
[ ${#rows[@]} -gt 0 ] || { echo "usage: lab.sh [--runs N] [--seconds S] [--keep] ROW... (or all)" >&2; exit 2; }

# row -> mount options | seconds after the start that nfsd stops (empty:
# never) | rewrite (1: the sysop's rewrite on client1; keep: the same,
# keeping each replaced store)
row_settings() {
  case $1 in
    v4.2) echo "vers=4.2||0" ;;
    v3) echo "vers=3||0" ;;
    v3-flock) echo "vers=3,local_lock=flock||0" ;;
    v3-nolock) echo "vers=3,nolock||0" ;;
    v4.2-stop) echo "vers=4.2|5|0" ;;
    v4.2-soft-stop) echo "vers=4.2,soft,timeo=50,retrans=1|5|0" ;;
    v4.2-rewrite) echo "vers=4.2||1" ;;
    v4.2-rewrite-keep) echo "vers=4.2||keep" ;;
    *) return 1 ;;
  esac
}
for row in "${rows[@]}"; do
  row_settings "$row" >/dev/null || { echo "lab.sh: unknown row $row" >&2; exit 2; }
done

"$here/setup.sh"
build="$source_dir/build/nfs-lab"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target murmel vivazu pexhost murmel_pex >/dev/null

work=${LAB_WORK:-$(mktemp -d /tmp/nfs-lab.XXXXXX)}
mkdir -p "$work"
pids=()
stop_guests() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
finish() {
  stop_guests
  if [ "$keep" = 0 ] && [ -z "${LAB_WORK:-}" ]; then rm -rf "$work"; else echo "lab files kept in $work"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM

kernel_image=$(ls -v /boot/vmlinuz-* | tail -n 1)
version=${kernel_image#/boot/vmlinuz-}
vmlinux="$work/vmlinux-$version"
initrd="$work/initrd-$version.gz"
[ -s "$vmlinux" ] || "$here/extract-vmlinux.py" "$kernel_image" "$vmlinux"
"$here/make-initramfs.sh" "$version" "$initrd"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_for() {  # wait_for SECONDS WHAT PATH...: until every PATH exists
  local seconds=$1 what=$2 deadline pid
  shift 2
  deadline=$(( SECONDS + seconds ))
  while :; do
    local missing=0 path
    for path in "$@"; do [ -e "$path" ] || missing=1; done
    [ "$missing" = 0 ] && return 0
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || { echo "lab.sh: a guest ended while waiting for $what" >&2; return 1; }
    done
    [ "$SECONDS" -lt "$deadline" ] || { echo "lab.sh: no $what after $seconds s" >&2; return 1; }
    sleep 0.2
  done
}
wait_listening() {  # wait_listening PORT SECONDS
  local deadline=$(( SECONDS + $2 ))
  until ss -Hltn "sport = :$1" | grep -q LISTEN; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "lab.sh: nothing listens on 127.0.0.1:$1" >&2; return 1; }
    sleep 0.1
  done
}

# guest ROLE LABDIR ACCEL NETDEV-ARGS...: starts one guest in the background.
guest() {
  local role=$1 lab=$2 accel=$3 cpu=()
  shift 3
  [ "$accel" = kvm ] && cpu=(-cpu host)
  qemu-system-x86_64 -machine "q35,accel=$accel" "${cpu[@]}" -m 1024 -smp "${LAB_SMP:-2}" \
    -display none -monitor none -serial "file:$lab/$role.console" -no-reboot \
    -kernel "$vmlinux" -initrd "$initrd" \
    -append "console=ttyS0 panic=-1 quiet lab.role=$role lab.script=$here/guest.sh" \
    -virtfs "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$lab,mount_tag=lab,security_model=none,multidevs=remap" \
    -device virtio-rng-pci -nic none "$@" &
  pids+=($!)
}

# The accelerator: KVM only if a guest boots with it (here KVM guests have
# been seen to hang before the kernel's first line), else TCG.
accel=${LAB_ACCEL:-}
if [ -z "$accel" ]; then
  accel=tcg
  if [ -w /dev/kvm ]; then
    probe="$work/probe"
    mkdir -p "$probe"
    printf 'echo lab-probe: booted >/dev/console; echo o >/proc/sysrq-trigger; sleep 30\n' \
      >"$probe/probe.sh"
    timeout 15 qemu-system-x86_64 -machine q35,accel=kvm -cpu host -m 256 -display none \
      -monitor none -serial "file:$probe/console" -no-reboot -kernel "$vmlinux" -initrd "$initrd" \
      -append "console=ttyS0 panic=-1 quiet lab.script=$probe/probe.sh" \
      -virtfs "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap" \
      -nic none >/dev/null 2>&1 || true
    grep -q 'lab-probe: booted' "$probe/console" && accel=kvm
  fi
fi
echo "lab: kernel $version, accelerator $accel, work directory $work"

results="$work/results.tsv"
: >"$results"
run_row() {  # run_row ROW RUN
  local row=$1 run=$2 lab="$work/$1-$2" options stop_after rewrite load
  IFS='|' read -r options stop_after rewrite <<<"$(row_settings "$row")"
  load=${seconds:-$([ -n "$stop_after" ] && echo 45 || echo 20)}
  rm -rf "$lab"
  mkdir -p "$lab"
  cat >"$lab/config" <<CONFIG
ROW=$row
MOUNT_OPTIONS=$options
STOP_AFTER=$stop_after
STOP_SECONDS=30
REWRITE=$rewrite
LOAD_SECONDS=$load
WRITER_TIMEOUT=300
LEASE_SECONDS=${LAB_LEASE:-15}
SLOTS=${LAB_SLOTS:-16}
BUILD=$build
SOURCE=$source_dir
CONFIG
  for n in 1 2 3 4 5 6 7 8; do
    printf 'seed %02d: an old rumour already in the store\r\n' "$n"
  done >"$lab/seed.dat"
  local port1 port2
  port1=$(free_port)
  port2=$(free_port)
  guest server "$lab" "$accel" \
    -netdev "socket,id=link1,listen=127.0.0.1:$port1" \
    -device "virtio-net-pci,netdev=link1,mac=52:54:00:23:01:01" \
    -netdev "socket,id=link2,listen=127.0.0.1:$port2" \
    -device "virtio-net-pci,netdev=link2,mac=52:54:00:23:02:01"
  wait_listening "$port1" 30 && wait_listening "$port2" 30 || return 1
  guest client1 "$lab" "$accel" -netdev "socket,id=link,connect=127.0.0.1:$port1" \
    -device "virtio-net-pci,netdev=link,mac=52:54:00:23:01:02"
  guest client2 "$lab" "$accel" -netdev "socket,id=link,connect=127.0.0.1:$port2" \
    -device "virtio-net-pci,netdev=link,mac=52:54:00:23:02:02"
  wait_for 180 "NFS server" "$lab/server.ready" || return 1
  wait_for 180 "clients' mounts" "$lab/client1.ready" "$lab/client2.ready" || return 1
  touch "$lab/go"
  wait_for $(( load + 900 )) "the load's end" "$lab/client1.finished" "$lab/client2.finished" \
    || return 1
  touch "$lab/collect"
  wait_for 120 "the server's copy of the store" "$lab/collected" || return 1
  stop_guests
  python3 "$here/summarize.py" "$lab" | tee -a "$results"
}
for row in "${rows[@]}"; do
  for run in $(seq 1 "$runs"); do
    echo "lab: row $row, run $run"
    run_row "$row" "$run" || { echo "lab: row $row, run $run failed; its files: $work/$row-$run" >&2; keep=1; stop_guests; }
  done
done
echo
python3 "$here/summarize.py" --table "$results"
}
main "$@"
exit
