#!/bin/sh
# Installs every Debian 12 package that the build, the programs and the tests need.
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    build-essential cmake pkg-config git \
    libboost-dev libboost-program-options-dev libboost-filesystem-dev \
    libboost-system-dev libboost-locale-dev libboost-thread-dev \
    libboost-regex-dev libboost-date-time-dev libboost-atomic-dev \
    libjsoncpp-dev libicu-dev gettext \
    libwpa-client-dev wpasupplicant iproute2 \
    libgtest-dev libgmock-dev libbenchmark-dev \
    python3 util-linux mount e2fsprogs strace time lpc21isp bindfs
