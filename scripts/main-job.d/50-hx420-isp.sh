# hx420_isp against simulated chips and bootloaders.
echo "== hx420_isp: firmware flashed into simulated controllers and read back"
echo "   expect each flow (NXP ISP direct and tunnelled, bootloader routed) to end with"
echo "   exit code 0 and the read-back equal to the image"
exec /usr/bin/python3 "$HX420_SRC/tests/isp/demo.py" "$HX420_BUILD"
