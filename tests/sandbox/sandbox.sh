#!/bin/bash
# Runs a command as root inside private mount, IPC and PID namespaces (and,
# with --net, a private network namespace with only loopback up; --veth NAME
# adds a veth pair NAME and NAMEp, both up), so that it sees the device's fixed
# paths without touching the host's:
#   /etc      an overlay over the host's /etc; /etc/daemons starts empty
#   /run      a fresh tmpfs (so /var/run too), /dev/shm a fresh tmpfs
#   /dev      an overlay over the host's /dev (pts, mqueue kept), where
#             --syslog FILE binds a datagram socket at /dev/log and records
#             every line it receives into FILE
#   clock     CAP_SYS_TIME is dropped: nothing started can move the clock
#   /tmp      with --tmp, an overlay over the host's /tmp (client sockets and
#             other files that programs make in /tmp cannot meet those of
#             other runs, nor change the host's); the source tree and the
#             build tree ($HX420_BUILD) stay the host's if they lie in /tmp
#   HX420_SANDBOXED=1 is set in CMD's environment.
#
# Usage: sandbox.sh [--net] [--veth NAME] [--tmp] [--syslog FILE] [--put DEST=SRC]... [--] CMD [ARG...]
#   --put copies the file SRC to DEST inside the sandbox before CMD runs
#         (DEST under /etc, /run, /var/run or /dev/shm; a link at DEST is
#         replaced, never written through), e.g.
#         --put /etc/daemons/general.ini=/tmp/x/general.ini
# The exit status is CMD's. Standard input, output and error are CMD's.
# The syslog record holds one JSON text per line, each the raw datagram.
# The sandbox keeps its working files in memory and leaves nothing behind:
# when CMD ends, or when the sandbox itself is killed, every process started
# in it ends and its mounts go with its namespaces.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  shift
  # Only as the first process of the namespaces made below, never on the host.
  [[ $$ -eq 1 ]] || { echo "sandbox: --inside is for the sandbox itself" >&2; exit 125; }
  syslog_file=$1; shift
  private_tmp=$1; shift
  nput=$1; shift
  puts=()
  for ((i = 0; i < nput; i++)); do puts+=("$1"); shift; done

  mount --make-rprivate /

  # The sandbox's own working space: a tmpfs on /run that lives with the
  # namespace and is covered by the command's fresh /run further down.
  mount -t tmpfs -o mode=0700 tmpfs /run
  state=/run

  # /etc: overlay, with /etc/daemons cleared so each run starts from nothing.
  mkdir -p "$state/etc-upper" "$state/etc-work"
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$state/etc-upper,workdir=$state/etc-work" /etc
  rm -rf /etc/daemons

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

  catcher=
  if [[ -n "$syslog_file" ]]; then
    /usr/bin/python3 "$here/syslog_catcher.py" /dev/log "$syslog_file" "$state/catcher-ready" &
    catcher=$!
    for ((i = 0; i < 3000; i++)); do
      [[ -e "$state/catcher-ready" ]] && break
      kill -0 "$catcher" 2>/dev/null || { echo "sandbox: syslog catcher failed" >&2; exit 125; }
      sleep 0.01
    done
    [[ -e "$state/catcher-ready" ]] || { echo "sandbox: syslog catcher not ready" >&2; exit 125; }
  fi

  # /tmp with --tmp, once the catcher has its record open in the host's /tmp:
  # an overlay over the host's /tmp, so that what lies there
  # (a build tree, files to put) stays in view while whatever the command
  # makes, replaces or removes there stays in the sandbox.
  # The source tree and the build tree ($HX420_BUILD), when they lie in /tmp,
  # stay the host's, so that what a test writes there comes back.
  if [[ "$private_tmp" != 0 ]]; then
    keeps=()
    for dir in "$(realpath -m "$here/../..")" ${HX420_BUILD:+"$(realpath -m "$HX420_BUILD")"}; do
      [[ "$dir" == /tmp/* && -d "$dir" ]] || continue
      mkdir -p "$state/keep${#keeps[@]}"
      mount --rbind "$dir" "$state/keep${#keeps[@]}"
      keeps+=("$dir")
    done
    mkdir -p "$state/tmp-upper" "$state/tmp-work"
    chmod 1777 "$state/tmp-upper"
    mount -t overlay overlay -o "lowerdir=/tmp,upperdir=$state/tmp-upper,workdir=$state/tmp-work" /tmp
    for i in "${!keeps[@]}"; do
      mount --rbind "$state/keep$i" "${keeps[$i]}"
    done
  fi

  # /run (and the /var/run link): an empty tmpfs over the working space.
  mount -t tmpfs -o mode=0755 tmpfs /run

  for p in "${puts[@]}"; do
    dest=${p%%=*}
    src=${p#*=}
    # The directory with its links followed, so that no link leads outside;
    # a link at the name itself is replaced by the file.
    name=$(basename "$dest")
    dir=$(realpath -m "$(dirname "$dest")")
    case "$dir/" in
      /etc/*|/run/*|/dev/shm/*) ;;
      *) name= ;;
    esac
    if [[ -z "$name" || "$name" == . || "$name" == .. || "$dest" == */ ]]; then
      echo "sandbox: --put outside /etc, /run, /var/run, /dev/shm: $dest" >&2; exit 125
    fi
    mkdir -p "$dir"
    cp --remove-destination "$src" "$dir/$name"
  done


  rc=0
  export HX420_SANDBOXED=1
  setpriv --bounding-set=-sys_time --inh-caps=-sys_time -- "$@" || rc=$?

  if [[ -n "$catcher" ]]; then
    kill -TERM "$catcher" 2>/dev/null || true
    wait "$catcher" || true
  fi
  exit "$rc"
fi

net=()
veth=
private_tmp=0
syslog_file=
puts=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --net) net=(--net); shift ;;
    --veth)
      [[ "${2:-}" =~ ^[A-Za-z0-9_.-]{1,14}$ ]] || { echo "sandbox: bad --veth name" >&2; exit 125; }
      net=(--net); veth=$2; shift 2 ;;
    --tmp) private_tmp=1; shift ;;
    --syslog) syslog_file=$(realpath -m "$2"); shift 2 ;;
    --put) puts+=("$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "sandbox: unknown option $1" >&2; exit 125 ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: sandbox.sh [--net] [--veth NAME] [--tmp] [--syslog FILE] [--put DEST=SRC]... [--] CMD [ARG...]" >&2; exit 125; }
for p in "${puts[@]}"; do
  src=${p#*=}
  [[ "$p" == *=* && -r "$src" ]] || { echo "sandbox: bad --put $p" >&2; exit 125; }
done
abs_puts=()
for p in "${puts[@]}"; do abs_puts+=("${p%%=*}=$(realpath "${p#*=}")"); done

[[ -z "$syslog_file" ]] || : > "$syslog_file"

# unshare takes this script's place, so that killing the sandbox kills it;
# it then kills the namespace's first process, and with it every other.
inner=(bash "$here/sandbox.sh" --inside "$syslog_file" "$private_tmp" "${#abs_puts[@]}" "${abs_puts[@]}" "$@")
ns=(--mount --ipc --pid --fork --kill-child --mount-proc --propagation private)
if [[ ${#net[@]} -gt 0 ]]; then
  up='ip link set lo up'
  [[ -z "$veth" ]] || up="$up && ip link add $veth type veth peer name ${veth}p && ip link set $veth up && ip link set ${veth}p up"
  exec unshare "${ns[@]}" --net -- bash -c "$up"' && exec "$@"' sandbox "${inner[@]}"
fi
exec unshare "${ns[@]}" -- "${inner[@]}"
