#!/usr/bin/env bash
# One append to the store with its flush to disk (fdatasync) against one
# without, taking turns in one run, in a fresh directory on the disk that
# holds DIRECTORY (default: the build directory, so not a tmpfs /tmp).
#
#   bench/store_append.sh [build-dir] [DIRECTORY]    (default build/plain; APPENDS=400)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
work=$(mktemp -d "${2:-$build}/store-append.XXXXXX")
trap 'rm -rf "$work"' EXIT
df -T "$work" | awk 'NR == 2 {print "file system: " $2 " (" $1 ")"}'
"$build/bench/store_append" "$work" "${APPENDS:-400}"
