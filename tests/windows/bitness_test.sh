#!/usr/bin/env bash
# bitness_test.sh BIN32 BIN64: in a 64-bit Wine prefix (WINEPREFIX), the 32-bit and the 64-bit
# component and converter registered side by side, each by its own regsvr32. Unregistering one
# bitness removes its class keys from its registry view and leaves what the other still uses: the
# ProgID and AppID keys, shared by both views, and the other's type library entry.
set -euo pipefail
bin32=$1 bin64=$2
failures=0
win() { winepath -w "$1"; }
regsvr() {  # regsvr BITS [/u] DLL
  local bits=$1
  shift
  if [ "$bits" = 32 ]; then wine 'C:\windows\syswow64\regsvr32.exe' /s "$@"; else wine regsvr32 /s "$@"; fi
}
present() { wine reg query "$1" ${2:+/reg:$2} >/dev/null 2>&1; }
expect() {  # expect present|absent KEY [VIEW]
  local want=$1 key=$2 view=${3:-}
  local got=absent
  present "$key" "$view" && got=present
  if [ "$got" = "$want" ]; then echo "  $want: $key${view:+ (view $view)}"; else
    echo "FAIL: $key${view:+ (view $view)} is $got, not $want"
    failures=$((failures + 1))
  fi
}
file_clsid='HKCR\CLSID\{B5FCB1D7-D763-4205-B3B9-66D1D10D06EE}\InprocServer32'
converter_clsid='HKCR\CLSID\{A68E77B9-9924-4038-861E-4D4F98055238}\InprocServer32'
shared=('HKCR\ZemAudioFileWMA3.AudioFileWMA3.1' 'HKCR\ZemAudioFileWMA3.AudioFileWMA3'
        'HKCR\AppID\{C720E208-1C11-48B7-BBCE-BFC8A0AFF9C0}' 'HKCR\AppID\ZemAudioFileWMA3.DLL'
        'HKCR\ZemAudioCompress3.ZemAudioCompress3.1')
typelib='HKCR\TypeLib\{49297B60-FA59-4AD9-89CB-5B3FBDD2E330}\1.0\0'

for first in 64 32; do
  second=$((96 - first))
  echo "== both registered, then the $first-bit one unregistered"
  for bits in 32 64; do
    bin=$bin32
    [ "$bits" = 64 ] && bin=$bin64
    regsvr "$bits" "$(win "$bin/ZemAudioFileWMA3.dll")"
    regsvr "$bits" "$(win "$bin/ZemAudioCompress3.dll")"
  done
  bin=$bin32
  [ "$first" = 64 ] && bin=$bin64
  regsvr "$first" /u "$(win "$bin/ZemAudioFileWMA3.dll")"
  regsvr "$first" /u "$(win "$bin/ZemAudioCompress3.dll")"
  expect absent "$file_clsid" "$first"
  expect absent "$converter_clsid" "$first"
  expect present "$file_clsid" "$second"
  expect present "$converter_clsid" "$second"
  for key in "${shared[@]}"; do expect present "$key"; done
  expect absent "$typelib\\win$first"
  expect present "$typelib\\win$second"
  echo "== then the $second-bit one unregistered too"
  bin=$bin32
  [ "$second" = 64 ] && bin=$bin64
  regsvr "$second" /u "$(win "$bin/ZemAudioFileWMA3.dll")"
  regsvr "$second" /u "$(win "$bin/ZemAudioCompress3.dll")"
  expect absent "$file_clsid" "$second"
  for key in "${shared[@]}"; do expect absent "$key"; done
  expect absent "${typelib%\\1.0\\0}"
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "both bitnesses: unregistering one leaves what the other uses"
