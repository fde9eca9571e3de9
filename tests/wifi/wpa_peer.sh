#!/bin/bash
# Inside the sandbox only (sandbox.sh --veth IFACE --tmp): runs a real
# wpa_supplicant with the wired driver on IFACE, runs CMD beside it, stops it.
#
# Usage: wpa_peer.sh [--no-update-config] [--network SSID]... [--out DIR] IFACE -- CMD [ARG...]
#   --no-update-config  the configuration has no update_config=1 (SAVE_CONFIG is refused)
#   --network SSID      a network block for SSID (key_mgmt NONE) in the configuration
#   --out DIR           afterwards, copies the configuration (wpa.conf), the daemon's
#                       debug log (debug.log) and the names of the wpa_ctrl client
#                       sockets left in /tmp (leftovers.txt) into DIR
# CMD sees WPA_PEER_CONF and WPA_PEER_LOG (the configuration and the debug log)
# and the control socket /var/run/wpa_supplicant/IFACE. The exit status is CMD's.
set -euo pipefail
[[ "${HX420_SANDBOXED:-}" == 1 ]] || { echo "wpa_peer: run inside the sandbox" >&2; exit 125; }

update=1
networks=()
out=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-update-config) update=0; shift ;;
    --network) networks+=("$2"); shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) break ;;
  esac
done
iface=$1; shift
[[ "${1:-}" == -- ]] && shift

dir=/run/wpa-peer
mkdir -p "$dir"
conf=$dir/wpa.conf
log=$dir/debug.log
{
  echo "ctrl_interface=/run/wpa_supplicant"
  [[ $update == 0 ]] || echo "update_config=1"
  for ssid in "${networks[@]}"; do
    printf 'network={\n\tssid="%s"\n\tkey_mgmt=NONE\n}\n' "$ssid"
  done
} >"$conf"

wpa_supplicant -D wired -i "$iface" -c "$conf" -ddd >"$log" 2>&1 &
daemon=$!
for ((i = 0; i < 500; i++)); do
  [[ -S /run/wpa_supplicant/$iface ]] && break
  kill -0 "$daemon" 2>/dev/null || { echo "wpa_peer: wpa_supplicant ended" >&2; cat "$log" >&2; exit 125; }
  sleep 0.01
done
[[ -S /run/wpa_supplicant/$iface ]] || { echo "wpa_peer: no control socket" >&2; exit 125; }

# Client sockets that this run made in /tmp. The sandbox's /tmp is an overlay
# over the host's, where other runs' clients come and go: what the run makes
# lies on the overlay's own layer, whose device number a file made now shows,
# while the host's files show another. Those there before CMD are not its own.
own=$(mktemp /tmp/hx420-own.XXXXXX); own_dev=$(stat -c %d "$own"); rm -f "$own"
ctrl_sockets() {
  local f
  for f in /tmp/wpa_ctrl_*; do
    [[ "$(stat -c %d "$f" 2>/dev/null)" == "$own_dev" ]] && echo "${f#/tmp/}" || true
  done | sort
}
before=$(ctrl_sockets)

rc=0
WPA_PEER_CONF=$conf WPA_PEER_LOG=$log "$@" || rc=$?

kill -TERM "$daemon" 2>/dev/null || true
wait "$daemon" || true
if [[ -n "$out" ]]; then
  cp "$conf" "$out/wpa.conf"
  cp "$log" "$out/debug.log"
  comm -13 <(echo "$before") <(ctrl_sockets) | sed '/^$/d' >"$out/leftovers.txt"
fi
exit "$rc"
