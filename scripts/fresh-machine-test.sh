#!/usr/bin/env bash
# Runs the README's test command on a fresh Debian 12: a minimal system made
# with debootstrap (--variant=minbase bookworm), the committed checkout cloned
# into it and the shared folder bound beside it, read-only. Whatever the test
# run needs and the install scripts do not install fails here, where a
# developer's machine would hide it. Slow (everything is installed and built
# from nothing); not part of the default test run. As root.
#   scripts/fresh-machine-test.sh [DIR] [-- COMMAND...]
#   DIR                the chroot (default: a new folder under /var/tmp)
#   COMMAND            run in the checkout instead of "bash scripts/test.sh"
#   KPX_DEBIAN_MIRROR  the mirror (default: the first bookworm source of this
#                      machine's apt configuration)
#   KPX_SHARED_DIR     the shared folder (default ../shared beside the checkout)
#   KPX_FRESH_KEEP=1   leave the chroot in place afterwards
#   KPX_JOBS, KPX_FUZZ_SECONDS, KPX_WINDOWS are handed on to the run.
# The machine's own name server and added certificate authorities are
# copied in, as a new machine on the same network would have them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shared="$(cd "${KPX_SHARED_DIR:-$root/../shared}" && pwd)"
dir=""
if [[ $# -gt 0 && "$1" != -- ]]; then
  dir="$1"
  shift
fi
[[ $# -gt 0 && "$1" == -- ]] && shift
command=("$@")
((${#command[@]})) || command=(bash scripts/test.sh)

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-machine-test: run as root (debootstrap and the mounts need it)" >&2
  exit 2
fi
command -v debootstrap >/dev/null || {
  echo "fresh-machine-test: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap
}

# The mirror this machine's apt uses for bookworm, deb822 or one-line format.
mirror="${KPX_DEBIAN_MIRROR:-}"
if [[ -z "$mirror" ]]; then
  mirror="$(awk '
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print uris; exit } }
    /^deb / && $3 == "bookworm" { print $2; exit }
    /^deb \[/ { for (i = 3; i < NF; i++) if ($(i + 1) == "bookworm" && $i !~ /\]$/ ) { print $i; exit } }
  ' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n 1)"
fi
if [[ -z "$mirror" ]]; then
  echo "fresh-machine-test: no bookworm source in /etc/apt; set KPX_DEBIAN_MIRROR" >&2
  exit 2
fi

[[ -n "$dir" ]] || dir="$(mktemp -d /var/tmp/kpx-fresh.XXXXXX)"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
mounted=()
cleanup() {
  local status=$?
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if [[ "${KPX_FRESH_KEEP:-}" != 1 ]]; then
    # Never while anything is still mounted inside: the shared folder is one.
    if awk -v d="$dir/" 'index($2 "/", d) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
      echo "fresh-machine-test: something is still mounted in $dir; left in place" >&2
    else
      rm -rf --one-file-system "$dir"
    fi
  else
    echo "fresh-machine-test: the chroot stays in $dir"
  fi
  exit "$status"
}
trap cleanup EXIT
bind() {  # bind SOURCE TARGET [ro]
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounted+=("$2")
  [[ "${3:-}" != ro ]] || mount -o remount,bind,ro "$2"
}

start=$SECONDS
if [[ ! -x "$dir/usr/bin/apt-get" ]]; then
  echo "== debootstrap --variant=minbase bookworm $dir ($mirror)"
  debootstrap --variant=minbase bookworm "$dir" "$mirror"
fi
echo "== system made in $((SECONDS - start)) s"

mkdir -p "$dir/proc" "$dir/sys" "$dir/dev"
mount -t proc proc "$dir/proc" && mounted+=("$dir/proc")
bind /sys "$dir/sys" ro
bind /dev "$dir/dev"
bind /dev/pts "$dir/dev/pts"
mkdir -p "$dir/dev/shm"
mount -t tmpfs tmpfs "$dir/dev/shm" && mounted+=("$dir/dev/shm")
cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
# Certificate authorities this machine's administrator added (a network that
# inspects TLS has one): a new machine on the same network would have them
# too, and npm fails without them. Node reads them from NODE_EXTRA_CA_CERTS.
extra_ca=""
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$dir/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$dir/usr/local/share/ca-certificates/"
  cat /usr/local/share/ca-certificates/*.crt >"$dir/etc/kpx-extra-ca.pem"
  extra_ca=/etc/kpx-extra-ca.pem
fi

# The committed tree, as a fresh clone has it; the shared folder beside it.
rm -rf "$dir/work/kpxrepair"
mkdir -p "$dir/work"
git -C "$root" archive --format=tar --prefix=kpxrepair/ HEAD | tar -x -C "$dir/work"
bind "$shared" "$dir/work/shared" ro

env_args=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
          LANG=C.UTF-8 TERM=dumb)
[[ -z "$extra_ca" ]] || env_args+=("NODE_EXTRA_CA_CERTS=$extra_ca")
for v in KPX_JOBS KPX_FUZZ_SECONDS KPX_WINDOWS; do
  [[ -z "${!v:-}" ]] || env_args+=("$v=${!v}")
done
echo "== ${command[*]} in the chroot"
run_start=$SECONDS
status=0
chroot "$dir" /usr/bin/env -i "${env_args[@]}" \
  /bin/bash -c 'cd /work/kpxrepair && exec "$@"' run "${command[@]}" || status=$?
echo "== fresh machine: exit $status after $((SECONDS - run_start)) s" \
     "($((SECONDS - start)) s with the system)"
exit "$status"
