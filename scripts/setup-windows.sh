#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs, only what is missing: the
# i386 architecture, the mingw-w64 i686 cross compilers, Wine, Eigen's
# headers, and deb-src entries for Debian's source packages. With --run
# also makes sure that 32-bit Wine can start here (see below). Each change to
# the machine is announced on standard output before it is made; a run that
# finds everything in place changes nothing and says nothing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Writes /etc/apt/sources.list.d/qel-sdk-$1.* from the entries already
# configured for this release's main suite: the same mirror and keys, with
# the type $2 and, when given, the one suite $3 in place of theirs.
derive_entries() {
  local name=$1 type=$2 suite=${3:-} list=/etc/apt/sources.list.d/qel-sdk-$1
  echo "adding package sources: $type entries${suite:+ of $suite} in $list.*"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$list.sources" ] && continue
    awk -v release="$codename" -v type="$type" -v suite="$suite" 'BEGIN { RS = ""; ORS = "\n\n" }
      $0 ~ "Suites:[^\n]*[ \t]" release "([ \t\n]|$)" && $0 ~ /Types:[^\n]*[ \t]deb([ \t\n]|$)/ {
        gsub(/Types:[^\n]*/, "Types: " type)
        if (suite != "") gsub(/Suites:[^\n]*/, "Suites: " suite)
        print }' "$f"
  done | $SUDO tee "$list.sources" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    grep -E "^deb [^#]* $codename( |$)" /etc/apt/sources.list |
      awk -v type="$type" -v suite="$suite" '{ $1 = type; if (suite != "") { $3 = suite } print }' |
      $SUDO tee "$list.list" >/dev/null
  fi
}

# $@: packages to install when missing; an update first when $update is 1.
update=0
install_missing() {
  local missing=()
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  if [ "${#missing[@]}" -eq 0 ] && [ "$update" -eq 0 ]; then return; fi
  echo "installing: ${missing[*]:-(package lists only)}"
  $SUDO apt-get update -qq
  update=0
  if [ "${#missing[@]}" -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture to dpkg"
  $SUDO dpkg --add-architecture i386
  update=1
fi
if ! grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  derive_entries src deb-src
  update=1
fi
packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386
  dpkg-dev  # apt-get source unpacks with dpkg-source
  libeigen3-dev  # header-only: the same headers as the Linux build
  cmake make gcc
)
install_missing "${packages[@]}"

[ "${1:-}" = --run ] || exit 0

# Some kernels run no 32-bit programs (their 32-bit emulation switched off),
# and so no 32-bit Wine. Its loader then runs under qemu's user-mode
# emulator, handed 32-bit programs through binfmt_misc. The one from the
# release's backports: the release's own (7.2) takes about a minute to start
# each Wine process, where 10.0 takes a third of a second.
runs_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }
if ! runs_32bit; then
  if ! installed qemu-user || ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user)" ge 1:10; then
    if ! grep -rqsE "^Suites: $codename-backports\$|^deb .* $codename-backports " \
         /etc/apt/sources.list /etc/apt/sources.list.d/; then
      derive_entries backports deb "$codename-backports"
    fi
    echo "installing: qemu-user from $codename-backports"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      -t "$codename-backports" qemu-user >/dev/null
  fi
  binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e "$binfmt/register" ]; then
    echo "mounting binfmt_misc on $binfmt"
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
  fi
  # An entry of the release's own emulator gives way to this one.
  if [ -e "$binfmt/qemu-i386" ] && ! grep -qx 'interpreter /usr/bin/qemu-i386' "$binfmt/qemu-i386"; then
    echo "removing the binfmt_misc entry qemu-i386 of another emulator"
    echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
  fi
  if [ ! -e "$binfmt/qemu-i386" ]; then
    echo "adding the binfmt_misc entry qemu-i386: 32-bit programs run under /usr/bin/qemu-i386"
    # 32-bit x86 ELF executables; F: the emulator is opened now, so that it
    # is found from any root.
    echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
      $SUDO tee "$binfmt/register" >/dev/null
  fi
fi
if ! runs_32bit; then
  echo "32-bit Wine does not start on this machine" >&2
  exit 1
fi
