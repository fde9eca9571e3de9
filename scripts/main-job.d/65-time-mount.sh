# shared_test --time and --mount, each in the sandbox.
set -e
echo "== shared_test --time: 15 July 2026, 12:00 in Berlin, with the shipped zone database"
echo "   expect 'current 2026-Jul-15 12:00:00 CEST' and 'utc 2026-Jul-15 10:00:00', then the"
echo "   clock call for 1784109600 failing with EPERM: the sandbox takes the right to set"
echo "   the clock on purpose, so the run ends with 'error: clock not set: Operation not"
echo "   permitted' and exit status 1"
work=$(mktemp -d /tmp/hx420-main-time-mount.XXXXXX)
trap 'rm -rf "$work"' EXIT
: >"$work/general.ini"
printf '{"year": 2026, "month": 7, "day": 15, "hour": 12, "min": 0, "sec": 0}\n' >"$work/time.json"
out=$("$HX420_SANDBOX" --put "/etc/daemons/general.ini=$work/general.ini" \
  --put "/etc/daemons/date_time_zonespec.csv=$HX420_SRC/shared_test/data/date_time_zonespec.csv" -- \
  strace -qq -e trace=clock_settime -o "$work/strace.txt" \
  "$HX420_BUILD/shared_test/shared_test" --time "$work/time.json" 2>&1 || echo "exit status $?")
echo "$out"
cat "$work/strace.txt"
echo "$out" | grep -qx 'current 2026-Jul-15 12:00:00 CEST'
echo "$out" | grep -qx 'utc 2026-Jul-15 10:00:00'
echo "$out" | grep -qx 'error: clock not set: Operation not permitted'
echo "$out" | tail -n 1 | grep -qx 'exit status 1'
grep -q '^clock_settime(CLOCK_REALTIME, {tv_sec=1784109600, tv_nsec=0}) = -1 EPERM' "$work/strace.txt"

echo
echo "== shared_test --mount: an ext2 image on a loop device, in the sandbox's own mount namespace"
echo "   expect findmnt to show it read-write after a plain mount, read-only after a"
echo "   read-only remount, then 'error: Error while mounting: Device or resource busy'"
echo "   for a second plain mount; the loop device is detached afterwards"
truncate -s 4M "$work/card.img"
mkfs.ext2 -q -F "$work/card.img"
out=$("$HX420_SANDBOX" -- /bin/bash -c '
  img=$1 work=$2 st=$3
  dev=$(losetup -f --show "$img") || exit 1
  trap "umount /run/card 2>/dev/null; losetup -d $dev" EXIT
  mkdir /run/card
  req() { printf "{\"mount\": %s, \"dev\": \"%s\", \"point\": \"/run/card\", \"fs\": \"ext2\", \"rw\": %s}" "$1" "$dev" "$2" >"$work/mount.json"; }
  req 1 1; "$st" --mount "$work/mount.json"; findmnt -n -o SOURCE,FSTYPE,OPTIONS /run/card
  req 3 0; "$st" --mount "$work/mount.json"; findmnt -n -o SOURCE,FSTYPE,OPTIONS /run/card
  req 1 1; "$st" --mount "$work/mount.json" 2>&1 || echo "exit status $?"
  ' mount "$work/card.img" "$work" "$HX420_BUILD/shared_test/shared_test")
echo "$out"
echo "$out" | sed -n 1p | grep -q '^/dev/loop[0-9]* *ext2 *rw,'
echo "$out" | sed -n 2p | grep -q '^/dev/loop[0-9]* *ext2 *ro,'
echo "$out" | sed -n 3p | grep -qx 'error: Error while mounting: Device or resource busy'
echo "$out" | sed -n 4p | grep -qx 'exit status 1'
[ -z "$(losetup -j "$work/card.img")" ]
