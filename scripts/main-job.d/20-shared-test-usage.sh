# shared_test's usage text.
set -e
echo "== shared_test --help: the test console's options, one per test"
echo "   expect the usage text and exit status 0; the Configuration group is empty on purpose"
echo "   (a configuration file may hold only comments and section headers)"
out=$("$HX420_SANDBOX" -- "$HX420_BUILD/shared_test/shared_test" --help)
echo "$out"
echo "$out" | grep -q -- '--parse-log'
