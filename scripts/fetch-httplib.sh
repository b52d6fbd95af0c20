#!/usr/bin/env bash
# Fetches cpp-httplib, which both programs compile in: Debian's source
# package (the release's newest, security updates included) with Debian's
# patches and then the program's own (third_party/cpp-httplib/*.patch)
# applied. apt checks the signed source index and dpkg-source the checksums
# of what it unpacks. Leaves build/deps/cpp-httplib/httplib.h and LICENSE;
# does nothing when they are there from the same patches.
set -euo pipefail
cd "$(dirname "$0")/.."

dest=build/deps/cpp-httplib
patches=(third_party/cpp-httplib/*.patch)
stamp=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
if [ -f "$dest/httplib.h" ] && [ "$(tail -1 "$dest/VERSION" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
{
  echo "deb-src http://deb.debian.org/debian $codename main"
  echo "deb-src http://deb.debian.org/debian-security $codename-security main"
} >"$work/sources.list"
apt_options=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User="$(id -un)")
apt-get "${apt_options[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
(cd "$work" && apt-get "${apt_options[@]}" source --download-only cpp-httplib >"$work/source.log" 2>&1) ||
  { cat "$work/source.log" >&2; echo "cannot fetch the source of cpp-httplib from Debian" >&2; exit 1; }
# The maintainer's own signature needs a keyring not installed here; the
# .dsc was already checked against apt's signed index.
(cd "$work" && dpkg-source -x ./*.dsc unpacked >"$work/unpack.log" 2>&1) ||
  { cat "$work/unpack.log" >&2; exit 1; }
version=$(cd "$work" && dpkg-parsechangelog -l unpacked/debian/changelog -S Version)
for patch in "${patches[@]}"; do
  patch -p1 --quiet --no-backup-if-mismatch -d "$work/unpacked" <"$patch" ||
    { echo "$patch does not apply to cpp-httplib $version" >&2; exit 1; }
done

mkdir -p "$dest"
cp "$work/unpacked/httplib.h" "$work/unpacked/LICENSE" "$dest/"
printf '%s\n%s\n' "$version" "$stamp" >"$dest/VERSION"
echo "cpp-httplib $version with the program's patches: $dest"
