#!/usr/bin/env bash
# qmx-value decode: one success and one failure per format, plus usage errors.
set -uo pipefail
tool="$1/qmx-value"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME STATUS STDOUT STDERR -- ARGS... (standard input from $work/in)
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  ${QMX_RUN:-} "$tool" "$@" <"$work/in" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$status" ] || [ "$(cat "$work/out")" != "$out" ] ||
     { [ -n "$err" ] && ! grep -qF -- "$err" "$work/err"; }; then
    echo "FAIL $name: status $got, stdout '$(cat "$work/out")', stderr '$(cat "$work/err")'" >&2
    failures=$((failures + 1))
  fi
}

printf '{"b":[1,-2,1.5],"a":null}' >"$work/in"
expect json-ok 0 '{"a":null,"b":[1,-2,1.5]}' '' -- decode --from json
printf '{\n    "a": null,\n    "b": [\n        1,\n        -2,\n        1.5\n    ]\n}' >"$work/want"
expect json-pretty 0 "$(cat "$work/want")" '' -- decode --from json --pretty -
printf '{} x' >"$work/in"
expect json-bad 1 '' 'Error: The document root must not be followed by other values. at offset 3.' -- decode --from json

printf '\x82\xa1b\x01\xa1a\xc3' >"$work/in"
cp "$work/in" "$work/body.msgpack"
: >"$work/in"
expect msgpack-ok 0 '{"a":true,"b":1}' '' -- decode --from msgpack "$work/body.msgpack"
printf '\x81\xa1x\x01\xc0' >"$work/in"
expect msgpack-trailing 0 '{"x":1}' '' -- decode --from msgpack
printf '\x81\x01\x02' >"$work/in"
expect msgpack-bad 1 '' 'Invalid MessagePack data at position 2. Map keys must be strings.' -- decode --from msgpack

printf 'a: &x [1, yes]\nb: *x\n' >"$work/in"
expect yaml-ok 0 '{"a":[1,true],"b":[1,true]}' '' -- decode --from yaml
printf 'b: *y\n' >"$work/in"
expect yaml-bad 1 '' 'Undefined alias encountered: "y". At line: 1 col: 4' -- decode --from yaml

: >"$work/in"
# The example token of the JSON Web Token standard's section 3.1.
token='eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk'
expect token-example 0 '{"claims":{"exp":1300819380.0,"http://example.com/is_root":true,"iss":"joe"},"header":{"alg":"HS256","typ":"JWT"},"signature":"dBjftJeZ4CVP+mB92K27uhbUJU1p1r/wW1gFWFOEjXk="}' '' -- token "$token"
printf 'abc\n' >"$work/in"
expect token-unreadable 0 '{"claims":{"error":true},"header":{"error":true},"signature":"NO_VALID_CRYPTO_SEGMENT_FOUND_IN_TOKEN"}' '' -- token -
: >"$work/in"
expect usage-none 2 '' 'usage:' --
expect usage-format 2 '' 'usage: qmx-value decode --from json|msgpack|yaml [--pretty] [FILE]' -- decode --from xml
expect usage-no-format 2 '' 'usage:' -- decode
expect usage-extra 2 '' 'usage:' -- decode --from json a b
expect missing-file 1 '' 'cannot open' -- decode --from json "$work/absent"
# A folder opens but cannot be read.
expect unreadable-file 1 '' "qmx-value: cannot read $work" -- decode --from json "$work"

exit $((failures != 0))
