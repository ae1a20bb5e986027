#!/bin/sh
# Checks a Windows build of the library from its PE headers, as objdump -p
# reads them: exactly the nine exports, undecorated, and imports of Windows
# system DLLs only (the C++ run-time, libgcc and winpthread are linked in).
# Usage: dll_tables.sh OBJDUMP DLL FORMAT (pei-i386 for 32-bit x86)
set -eu
headers="$("$1" -p "$2")"
status=0

format="$(printf '%s\n' "$headers" | sed -n 's/.*file format //p')"
if [ "$format" != "$3" ]; then
  echo "file format $format, expected $3"
  status=1
fi

exports="$(printf '%s\n' "$headers" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)"
expected="$(printf '%s\n' Qel_NC_CleanAmbientNoiseFloat Qel_NC_CleanAmbientNoiseInt16 Qel_NC_CloseSession \
  Qel_NC_CreateSession Qel_SDK_GlobalDestroy Qel_SDK_GlobalInit Qel_SDK_SetModel Qel_VAD_CloseSession \
  Qel_VAD_CreateSession)"
if [ "$exports" != "$expected" ]; then
  printf 'exports:\n%s\nexpected:\n%s\n' "$exports" "$expected"
  status=1
fi

imports="$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)"
for dll in $imports; do
  case $dll in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "imports $dll, which is no Windows system DLL"; status=1 ;;
  esac
done
[ -n "$imports" ] || { echo "no import table read"; status=1; }

printf 'format: %s\nexports: %s\nimports: %s\n' "$format" "$(echo $exports)" "$(echo $imports)"
exit $status
