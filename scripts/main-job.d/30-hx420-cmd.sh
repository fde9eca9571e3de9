# hx420_cmd against the simulated controller.
echo "== hx420_cmd: execute words sent to a simulated controller on a pseudo-terminal"
echo "   expect versions, a device record written and read back, every run with exit code 0,"
echo "   and the frames the controller received"
exec /usr/bin/python3 "$HX420_SRC/tests/serial/demo.py" "$HX420_BUILD"
