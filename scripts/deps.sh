#!/usr/bin/env bash
# Installs the Debian packages the project needs, when missing:
#
#   scripts/deps.sh run   what building and running need (scripts/run-board.sh),
#                         with socat and the telnet client for the telnet trial
#   scripts/deps.sh       that, and every test tool (scripts/test.sh)
#
# As root it runs apt-get; otherwise it prints the line to run. Works on
# Debian 12 and 13: the clang run-time package, whose name carries clang's
# version, is looked up rather than named here.
set -euo pipefail
mode=${1:-test}
case "$mode" in
  run | test) ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

# lintian and hardening-check (devscripts) check the Debian package.
# inetutils-telnet is the telnet client in both releases (the package named
# telnet is a transitional one).
run_packages=(cmake ninja-build g++ libncurses-dev libgtest-dev libgmock-dev python3
              socat inetutils-telnet)
# The README's recipes are tried for real: systemd's tools (systemd-analyze,
# systemd-socket-activate), xinetd and an ssh server on loopback. strace
# makes a call fail the way a failing file server does.
test_packages=(clang tmux faketime libfaketime hyperfine time libbenchmark-dev
               man-db groff-base dpkg-dev file lintian devscripts systemd xinetd
               openssh-server openssh-client strace)

# apt-get waits up to 15 minutes for another package run (unattended
# upgrades, a second script) to let go of dpkg's lock instead of failing.
root=false
[ "$(id -u)" -eq 0 ] && root=true
updated=false
# Refreshes the package lists, once and only as root; true when it did, so
# that a look-up is repeated only on refreshed lists.
update_lists() {
  { $root && ! $updated; } || return 1
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q >&2
  updated=true
}

# The major version of the clang that "clang" stands for: the one installed,
# else the one the package lists name.
clang_version() {
  local version
  version=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' |
            head -n 1)
  if [ -z "$version" ]; then
    version=$(apt-cache depends clang 2>/dev/null |
              sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  echo "$version"
}

# (Outputs are read whole: with pipefail, grep -q ending a pipe early would
# count as a failure of the command before it.)
has_candidate() {
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null || true)
  [[ $policy =~ Candidate:\ [^\(] ]]
}

installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)
  [ "$status" = "install ok installed" ]
}

packages=("${run_packages[@]}")
if [ "$mode" = test ]; then
  packages+=("${test_packages[@]}")
  # libFuzzer and the sanitizers' run times: libclang-rt-14-dev on Debian 12,
  # libclang-rt-19-dev on Debian 13; older releases ship them in
  # libclang-common-N-dev, which clang pulls in.
  version=$(clang_version)
  if [ -z "$version" ] && update_lists; then version=$(clang_version); fi
  if [ -n "$version" ]; then
    rt="libclang-rt-$version-dev"
    if has_candidate "$rt" || { update_lists && has_candidate "$rt"; } || installed "$rt"; then
      packages+=("$rt")
    fi
  elif ! $root; then
    echo "note: also install libclang-rt-N-dev, N being clang's major version" >&2
  fi
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if $root; then
  update_lists || true
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q "${missing[@]}"
else
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
