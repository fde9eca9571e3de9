#!/bin/bash
# Runs a command as root inside private mount and IPC namespaces (and, with
# --net, a private network namespace with only loopback up), so that it sees
# the device's fixed paths without touching the host's:
#   /etc      an overlay over the host's /etc; /etc/daemons starts empty
#   /run      a fresh tmpfs (so /var/run too), /dev/shm a fresh tmpfs
#   /dev      an overlay over the host's /dev (pts, mqueue kept), where
#             --syslog FILE binds a datagram socket at /dev/log and records
#             every line it receives into FILE
#   clock     CAP_SYS_TIME is dropped: nothing started can move the clock
#
# Usage: sandbox.sh [--net] [--syslog FILE] [--put DEST=SRC]... [--] CMD [ARG...]
#   --put copies the file SRC to DEST inside the sandbox before CMD runs
#         (DEST under /etc, /run, /var/run or /dev/shm), e.g.
#         --put /etc/daemons/general.ini=/tmp/x/general.ini
# The exit status is CMD's. Standard input, output and error are CMD's.
# The syslog record holds one JSON text per line, each the raw datagram.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  shift
  state=$1; shift
  syslog_file=$1; shift
  nput=$1; shift
  puts=()
  for ((i = 0; i < nput; i++)); do puts+=("$1"); shift; done

  mount --make-rprivate /

  # /etc: overlay, with /etc/daemons cleared so each run starts from nothing.
  mkdir -p "$state/etc-upper" "$state/etc-work"
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$state/etc-upper,workdir=$state/etc-work" /etc
  rm -rf /etc/daemons

  # /run (and the /var/run link) and /dev/shm: empty tmpfs.
  mount -t tmpfs -o mode=0755 tmpfs /run

  # /dev: overlay over the device nodes; its separate mounts are moved back.
  mkdir -p "$state/olddev" "$state/dev-upper" "$state/dev-work"
  mount --rbind /dev "$state/olddev"
  mount -t overlay overlay -o "lowerdir=/dev,upperdir=$state/dev-upper,workdir=$state/dev-work" /dev
  for sub in pts mqueue hugepages; do
    if mountpoint -q "$state/olddev/$sub"; then
      mkdir -p "/dev/$sub"
      mount --rbind "$state/olddev/$sub" "/dev/$sub"
    fi
  done
  mkdir -p /dev/shm
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
  umount -l "$state/olddev"
  rm -f /dev/log

  for p in "${puts[@]}"; do
    dest=${p%%=*}
    src=${p#*=}
    case "$dest" in
      /etc/*|/run/*|/var/run/*|/dev/shm/*) ;;
      *) echo "sandbox: --put outside /etc, /run, /var/run, /dev/shm: $dest" >&2; exit 125 ;;
    esac
    mkdir -p "$(dirname "$dest")"
    cp "$src" "$dest"
  done

  catcher=
  if [[ -n "$syslog_file" ]]; then
    /usr/bin/python3 "$here/syslog_catcher.py" /dev/log "$syslog_file" "$state/catcher-ready" &
    catcher=$!
    for ((i = 0; i < 500; i++)); do
      [[ -e "$state/catcher-ready" ]] && break
      kill -0 "$catcher" 2>/dev/null || { echo "sandbox: syslog catcher failed" >&2; exit 125; }
      sleep 0.01
    done
    [[ -e "$state/catcher-ready" ]] || { echo "sandbox: syslog catcher not ready" >&2; exit 125; }
  fi

  rc=0
  setpriv --bounding-set=-sys_time --inh-caps=-sys_time -- "$@" || rc=$?

  if [[ -n "$catcher" ]]; then
    kill -TERM "$catcher" 2>/dev/null || true
    wait "$catcher" || true
  fi
  exit "$rc"
fi

net=()
syslog_file=
puts=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --net) net=(--net); shift ;;
    --syslog) syslog_file=$(realpath -m "$2"); shift 2 ;;
    --put) puts+=("$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "sandbox: unknown option $1" >&2; exit 125 ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: sandbox.sh [--net] [--syslog FILE] [--put DEST=SRC]... [--] CMD [ARG...]" >&2; exit 125; }
for p in "${puts[@]}"; do
  src=${p#*=}
  [[ "$p" == *=* && -r "$src" ]] || { echo "sandbox: bad --put $p" >&2; exit 125; }
done
abs_puts=()
for p in "${puts[@]}"; do abs_puts+=("${p%%=*}=$(realpath "${p#*=}")"); done

state=$(mktemp -d /tmp/hx420-sandbox.XXXXXX)
trap 'rm -rf "$state"' EXIT
[[ -z "$syslog_file" ]] || : > "$syslog_file"

inner=(bash "$here/sandbox.sh" --inside "$state" "$syslog_file" "${#abs_puts[@]}" "${abs_puts[@]}" "$@")
if [[ ${#net[@]} -gt 0 ]]; then
  rc=0
  unshare --mount --ipc --net --propagation private -- bash -c 'ip link set lo up && exec "$@"' sandbox "${inner[@]}" || rc=$?
else
  rc=0
  unshare --mount --ipc --propagation private -- "${inner[@]}" || rc=$?
fi
exit "$rc"
