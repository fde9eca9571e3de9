# The general settings record in shared memory, and the translator.
set -e
echo "== general settings in shared memory, between two processes in the sandbox's /dev/shm,"
echo "   and the translator taking its language from such a record"
echo "   expect an opener to read the creator's defaults (header aa55, length 192, Default Model,"
echo "   Europe/Berlin), the two names gone once the creator ends; French (3) gives Fonction"
probe=$HX420_BUILD/tests/gensettings/gensettings_probe
out=$("$HX420_SANDBOX" -- /bin/sh -c '
  mkfifo /run/go
  "$1" create </run/go >/run/creator & creator=$!
  exec 3>/run/go
  for i in $(seq 200); do grep -q created /run/creator 2>/dev/null && break; sleep 0.05; done
  echo "names: $(ls /dev/shm | tr "\n" " ")"
  "$1" open >/run/record
  echo "opener: $(head -c 16 /run/record) model $(tail -c +413 /run/record | head -c 26)"
  echo "time zone: $(sed -n 2p /run/record)"
  echo >&3; exec 3>&-; wait $creator
  cat /run/creator
  echo "names left: $(ls /dev/shm | tr "\n" " ")"' sh "$probe")
echo "$out"
echo "$out" | grep -qx "names: SharedMemory_GeneralSettings SharedMemory_GeneralSettings_Mutex "
# 0x55AA, 0x0100, 192 little-endian; "Default Model" at offset 206 (hex digit 413).
echo "$out" | grep -qx "opener: aa550001c0000000 model 44656661756c74204d6f64656c"
echo "$out" | grep -qx "time zone: Europe/Berlin"
echo "$out" | grep -qx "destroyed"
echo "$out" | grep -qx "names left: "

work=$(mktemp -d /tmp/hx420-main-gs.XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '[dirs]\nsdcard_internal=%s\n' "$HX420_BUILD/tests/lang/card" >"$work/general.ini"
out=$("$HX420_SANDBOX" --put "/etc/daemons/general.ini=$work/general.ini" -- \
  "$HX420_BUILD/tests/lang/translator_probe" 3 -- Function Mixer Servo)
echo "$out"
[ "$out" = "$(printf 'locale: fr_FR.utf-8\nFonction\nM\303\251langeur\nServo')" ]
