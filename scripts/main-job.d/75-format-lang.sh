# shared_test --format and --lang.
set -e
echo "== shared_test --format and --lang: Boost.Format's refusal, and a word translated"
echo "   expect --format to write nothing and end with the too-few-arguments error (status 1);"
echo "   --lang to print generated, then Function translated by an en_US catalogue made with msgfmt"
work=$(mktemp -d /tmp/hx420-main-lang.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/card/locale/en_US/LC_MESSAGES"
printf '[dirs]\nsdcard_internal=%s\n' "$work/card" >"$work/general.ini"
printf 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\nmsgid "Function"\nmsgstr "Control function"\n' \
  >"$work/base.po"
msgfmt -o "$work/card/locale/en_US/LC_MESSAGES/base.mo" "$work/base.po"
rc=0
"$HX420_SANDBOX" --put "/etc/daemons/general.ini=$work/general.ini" -- \
  "$HX420_BUILD/shared_test/shared_test" --format 0 >"$work/out" 2>"$work/err" || rc=$?
echo "-- --format: status $rc"
cat "$work/out" "$work/err"
if [ "$rc" != 1 ] || [ -s "$work/out" ] || ! grep -q '^error: boost::too_few_args' "$work/err"; then
  exit 1
fi
"$HX420_SANDBOX" --put "/etc/daemons/general.ini=$work/general.ini" -- \
  "$HX420_BUILD/shared_test/shared_test" --lang 0 >"$work/out"
echo "-- --lang"
cat "$work/out"
[ "$(cat "$work/out")" = "$(printf 'generated\nControl function')" ]
