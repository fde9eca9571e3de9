#!/bin/sh
# Builds the reply-parser fuzzer with clang and runs it: fuzz_replies.sh [SECONDS]
# (default 60). Work files go to a temporary directory that is removed after;
# what the fuzzer finds is kept in a directory of its own under /tmp, whose
# name is printed, never in the tree.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
work=$(mktemp -d /tmp/hx420-fuzz-wpa.XXXXXX)
trap 'rm -rf "$work"' EXIT
clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I/usr/include/jsoncpp -o "$work/fuzz_replies" "$src/tests/wifi/fuzz_replies.cpp" \
  "$src"/wpa_test/src/wpa-connection.cpp "$src"/wpa_test/src/wpa-parameter-holder.cpp \
  "$src"/wpa_test/src/bss-info.cpp "$src"/wpa_test/src/wpa-status.cpp "$src"/wpa_test/src/network.cpp \
  "$src"/wpa_test/src/network-config.cpp "$src"/wpa_test/src/wpa-interface.cpp \
  "$src"/shared/exceptions.cpp "$src"/shared/global.cpp "$src"/shared/service/log-stream.cpp \
  "$src"/shared/structs/xml/value-converter.cpp "$src"/shared/structs/xml/value-holder.cpp \
  "$src"/shared/structs/xml/unit-converter.cpp \
  "$src"/shared/structs/xml/shared-string.cpp "$src"/shared/daemon-settings.cpp "$src"/shared/input-file.cpp \
  -lboost_regex -lboost_date_time -lboost_thread -lboost_filesystem -lwpa_client -ljsoncpp -lpthread
mkdir "$work/corpus"
printf 'network id / ssid / bssid / flags\n0\tHome\tany\t[CURRENT]\n1\tMy Net\tany\t\n' >"$work/corpus/list"
printf 'bssid / frequency / signal level / flags / ssid\n00:11:22:33:44:55\t2412\t-40\t[ESS]\tFAILOVER\n' >"$work/corpus/scan"
printf 'id=0\nbssid=00:11:22:33:44:55\nfreq=2412\nssid=Cafe\nwpa_state=COMPLETED\n' >"$work/corpus/bss"
printf '12' >"$work/corpus/id"
"$work/fuzz_replies" -max_total_time="$seconds" -max_len=4200 -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" || {
  keep=$(mktemp -d /tmp/hx420-fuzz-wpa-findings.XXXXXX)
  cp "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* "$keep" 2>/dev/null || true
  echo "fuzz_replies.sh: findings kept in $keep" >&2
  exit 1
}
