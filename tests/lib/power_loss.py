"""Ends an ext4 file system as a power loss would: shut down at once, its
journal not written out, so that only what was already on the disk is there
when it is mounted again. As a program: python3 power_loss.py MOUNT_POINT."""
import fcntl
import os
import struct
import sys

EXT4_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
EXT4_GOING_FLAGS_NOLOGFLUSH = 2


def power_loss(mount_point):
    fd = os.open(mount_point, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.ioctl(fd, EXT4_IOC_SHUTDOWN, struct.pack("I", EXT4_GOING_FLAGS_NOLOGFLUSH))
    finally:
        os.close(fd)


if __name__ == "__main__":
    power_loss(sys.argv[1])
