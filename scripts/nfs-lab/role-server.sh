# The NFS server's part (sourced by guest.sh): exports a tmpfs store (/export) to both
# clients, v3 (with rpcbind, rpc.statd for NLM) and v4.2, then stops nfsd for
# a while if the row asks, and at the end copies the store into the lab
# directory as the server holds it.
. /lab/config
wait_file() {  # wait_file PATH SECONDS: until PATH exists, or fail
  local deadline=$(( $(date +%s) + $2 ))
  while [ ! -e "$1" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "no $1 after $2 s"; return 1; }
    sleep 0.2
  done
}
modprobe nfsd
modprobe lockd
mkdir -p /proc/fs/nfsd /export /var/lib/nfs/rpc_pipefs /var/lib/nfs/v4recovery /run/rpcbind
mount -t nfsd nfsd /proc/fs/nfsd
mount -t tmpfs -o mode=0777 store /export
cp "$SOURCE/examples/board/MURMEL.ANS" /export/
printf '10\r\n12\r\n14\r\n60\r\n' >/export/VIVAZU.CTL
cp /lab/seed.dat /export/VIVAZU.DAT
chmod 666 /export/*
# The store is the root of the export, and the export the root of NFSv4's
# tree (fsid=0): the guest's own root is an overlay, which nfsd cannot
# export, so no path may lead through it.
echo "/export 10.23.0.0/16(rw,sync,no_subtree_check,no_root_squash,fsid=0)" >/etc/exports
# The lab's short lease and grace (15 s; the kernel's default is 90) keep a run
# short; a client that lost the server waits for the grace period after it.
echo "$LEASE_SECONDS" >/proc/fs/nfsd/nfsv4leasetime
echo "$LEASE_SECONDS" >/proc/fs/nfsd/nfsv4gracetime
# lockd's grace (NLM) holds back NFSv4's locks too; without a setting it
# lasts 50 s.
echo "$LEASE_SECONDS" >/proc/sys/fs/nfs/nlm_grace_period
rpcbind -w
rpc.statd --no-notify
exportfs -ra
rpc.mountd
rpc.nfsd 8
echo "nfsd versions: $(cat /proc/fs/nfsd/versions)"
exportfs -v
touch /lab/server.ready
wait_file /lab/go 600 || exit 1
if [ -n "$STOP_AFTER" ]; then
  sleep "$STOP_AFTER"
  rpc.nfsd 0
  echo "nfsd stopped at $(date +%s.%N)"
  echo "$(date +%s.%N)" >/lab/nfsd.stopped
  sleep "$STOP_SECONDS"
  rpc.nfsd 8
  echo "nfsd started again at $(date +%s.%N)"
  echo "$(date +%s.%N)" >/lab/nfsd.started
fi
wait_file /lab/collect 1200 || exit 1
cp /export/VIVAZU.DAT /lab/store.dat
mkdir -p /lab/replaced
for old in /export/VIVAZU.DAT.old*; do [ -e "$old" ] && cp "$old" /lab/replaced/; done
dmesg >/lab/server.dmesg
touch /lab/collected
