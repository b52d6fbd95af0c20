#!/usr/bin/env bash
# Fetches cpp-httplib for the Windows build, which compiles the library in:
# Debian's source package of the very version the Linux build links
# (libcpp-httplib-dev), with Debian's patches applied. apt checks the signed
# source index and dpkg-source the checksums of what it unpacks. Leaves
# build/deps/cpp-httplib/httplib.h; does nothing when that version is there.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev)
dest=build/deps/cpp-httplib
if [ -f "$dest/httplib.h" ] && [ "$(cat "$dest/VERSION" 2>/dev/null)" = "$version" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian $(. /etc/os-release && echo "$VERSION_CODENAME") main" \
  >"$work/sources.list"
# Debian's security fixes come as new versions in the security archive.
echo "deb-src http://deb.debian.org/debian-security $(. /etc/os-release && echo "$VERSION_CODENAME")-security main" \
  >>"$work/sources.list"
apt_options=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User="$(id -un)")
apt-get "${apt_options[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "cpp-httplib=$version" >"$work/source.log" 2>&1) ||
  { cat "$work/source.log" >&2; echo "cannot fetch the source of cpp-httplib $version" >&2; exit 1; }
# The maintainer's own signature needs a keyring not installed here; the
# .dsc was already checked against apt's signed index.
(cd "$work" && dpkg-source -x ./*.dsc unpacked >"$work/unpack.log" 2>&1) ||
  { cat "$work/unpack.log" >&2; exit 1; }

mkdir -p "$dest"
cp "$work/unpacked/httplib.h" "$work/unpacked/LICENSE" "$dest/"
echo "$version" >"$dest/VERSION"
echo "cpp-httplib $version for the Windows build: $dest"
