# A client's part (sourced by guest.sh): mounts the server's store with the
# row's options, waits for the host's start, runs the writers and pickers
# (load.py) and leaves their results in the lab directory.
. /lab/config
mkdir -p /run/rpcbind /var/lib/nfs/rpc_pipefs /mnt/store
modprobe nfs
modprobe nfsv3
modprobe nfsv4
mount -t rpc_pipefs rpc_pipefs /var/lib/nfs/rpc_pipefs
rpcbind -w
rpc.statd --no-notify
case $role in client1) server=10.23.1.1 ;; *) server=10.23.2.1 ;; esac
deadline=$(( $(date +%s) + 60 ))
# NFSv4 sees the export as the root of the server's tree; v3 by its path.
case $MOUNT_OPTIONS in vers=3*) export_path=/export ;; *) export_path=/ ;; esac
until mount -t nfs -o "$MOUNT_OPTIONS" "$server:$export_path" /mnt/store; do
  [ "$(date +%s)" -lt "$deadline" ] || { echo "cannot mount $server:$export_path"; exit 1; }
  sleep 1
done
grep ' /mnt/store ' /proc/self/mountinfo
# Ready once the server grants a lock: a fresh server holds locks back for
# its grace period, which is no part of the load.
deadline=$(( $(date +%s) + 120 ))
until flock -s -w 120 /mnt/store/VIVAZU.DAT true; do
  [ "$(date +%s)" -lt "$deadline" ] || { echo "no lock on the store"; exit 1; }
  sleep 1
done
touch "/lab/$role.ready"
python3 "$(dirname "$0")/load.py" "$role" /mnt/store "/lab/$role.json"
dmesg >"/lab/$role.dmesg"
touch "/lab/$role.finished"
# The guest stays until the server has copied the store: the host takes a
# guest that ends early for one that failed.
deadline=$(( $(date +%s) + 1800 ))
while [ ! -e /lab/collected ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 1; done
