# shared_test's usage text.
set -e
echo "== shared_test --help: the test console's options, one per test"
echo "   expect the usage text and exit status 0"
out=$("$HX420_SANDBOX" -- "$HX420_BUILD/shared_test/shared_test" --help)
echo "$out"
echo "$out" | grep -q -- '--parse-log'
