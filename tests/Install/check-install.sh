#!/usr/bin/env bash
# Installs the build into a scratch folder (DESTDIR) as a distribution would, then checks the
# installed layout, runs the installed program (--version, and a short headless run ended with
# SIGTERM) and validates the launcher entry and the AppStream metadata.
# Usage: check-install.sh BUILD_FOLDER
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
prefix=/usr

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$root$prefix

fail() { echo "check-install: $*" >&2; exit 1; }

for file in \
    bin/tessaly \
    libexec/tessaly/TessalyWallpaper \
    libexec/tessaly/libtessaly-wallpaper-kit.so \
    libexec/tessaly/tessaly-now-playing \
    libexec/tessaly/tessaly-picture-decoder \
    libexec/tessaly/tessaly-lock-screen-saver \
    libexec/tessaly/tessaly-wallpaper-agent \
    share/tessaly/AppIcon.png \
    share/tessaly/Sounds/rain-steady.m4a \
    share/tessaly/Scenes/dice/scene.json \
    share/applications/app.tessaly.Tessaly.desktop \
    share/metainfo/app.tessaly.Tessaly.metainfo.xml \
    share/icons/hicolor/48x48/apps/app.tessaly.Tessaly.png \
    share/icons/hicolor/256x256/apps/app.tessaly.Tessaly.png \
    share/doc/tessaly/copyright; do
    [[ -e $installed/$file ]] || fail "missing $prefix/$file"
done
[[ -x $installed/bin/tessaly ]] || fail "bin/tessaly is not executable"
# Every scene folder carries the still the gallery shows for it.
for manifest in "$installed/share/tessaly/Scenes"/*/scene.json; do
    [[ -s ${manifest%/scene.json}/thumb.jpg ]] || fail "no thumb.jpg beside ${manifest#"$installed"}"
done
# Nothing of the build tree leaks into the install.
if grep -rlI --exclude-dir=tessaly "$build" "$installed/share" >/dev/null 2>&1; then
    fail "an installed text file names the build folder"
fi

entry=$installed/share/applications/app.tessaly.Tessaly.desktop
desktop-file-validate "$entry" || fail "the launcher entry is not valid"
# The menu lists the entry wherever tessaly is installed, whether its folder is on PATH or not.
for key in Exec TryExec; do
    grep -q "^$key=$prefix/bin/tessaly\b" "$entry" || fail "the launcher entry's $key does not name $prefix/bin/tessaly"
done
# Clean even of pedantic remarks (appstreamcli exits 0 for those).
metainfo_report=$(appstreamcli validate --pedantic --no-net "$installed/share/metainfo/app.tessaly.Tessaly.metainfo.xml") ||
    fail "the AppStream metadata is not valid: $metainfo_report"
if grep -qE '^[EWIP]: ' <<<"$metainfo_report"; then fail "the AppStream metadata has remarks: $metainfo_report"; fi
# The same metadata as a build given a website's address makes it, with the web address and the
# screenshots.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
sed -e 's/@TESSALY_METAINFO_LINKS_\(BEGIN\|END\)@//' -e 's|@TESSALY_WEBSITE_URL@|https://example.org/tessaly|g' \
    -e 's/@PROJECT_VERSION@/1.0.0/' "$source_dir/packaging/app.tessaly.Tessaly.metainfo.xml" \
    >"$scratch/app.tessaly.Tessaly.metainfo.xml"
metainfo_report=$(appstreamcli validate --pedantic --no-net "$scratch/app.tessaly.Tessaly.metainfo.xml") ||
    fail "the AppStream metadata with a website is not valid: $metainfo_report"
if grep -qE '^[EWIP]: ' <<<"$metainfo_report"; then fail "the AppStream metadata with a website has remarks: $metainfo_report"; fi
grep -q '<screenshot type="default">' "$scratch/app.tessaly.Tessaly.metainfo.xml" || fail "no screenshots with a website"

version=$(timeout 20 "$installed/bin/tessaly" --version </dev/null) || fail "tessaly --version failed"
[[ $version == *tessaly* ]] || fail "tessaly --version printed '$version'"

# A short run on the headless virtual desktop, in a home folder of its own, ended by SIGTERM.
home=$scratch/home
mkdir -p "$home" "$scratch/run"
chmod 700 "$scratch/run"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    XDG_RUNTIME_DIR="$scratch/run" TESSALY_WINDOW_SERVER=virtual \
    "$installed/bin/tessaly" >"$scratch/run.log" 2>&1 &
pid=$!
# The signal goes once tessaly says it runs headless, which it does after loading its resources
# and with SIGTERM already waiting for its own handler; a fixed pause is too short for a program
# built with the sanitizers on a loaded machine, where starting and ending take several seconds.
for _ in $(seq 600); do
    grep -q "running on the virtual window server" "$scratch/run.log" && break
    kill -0 "$pid" 2>/dev/null || { cat "$scratch/run.log" >&2; fail "tessaly ended on its own"; }
    sleep 0.1
done
grep -q "running on the virtual window server" "$scratch/run.log" ||
    { kill -KILL "$pid"; cat "$scratch/run.log" >&2; fail "tessaly did not start within 60 seconds"; }
kill -0 "$pid" 2>/dev/null || { cat "$scratch/run.log" >&2; fail "tessaly ended on its own"; }
kill -TERM "$pid"
status=0
for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "tessaly did not end within 60 seconds of SIGTERM"
fi
wait "$pid" || status=$?
[[ $status == 0 ]] || { cat "$scratch/run.log" >&2; fail "tessaly exited with status $status after SIGTERM"; }
# The lockers' saver wrapper reaches the installed program (without a window it says so, status 1).
saver_status=0
saver_error=$(env -u XSCREENSAVER_WINDOW HOME="$home" timeout 20 \
    "$installed/libexec/tessaly/tessaly-lock-screen-saver" 2>&1 </dev/null) || saver_status=$?
[[ $saver_status == 1 && $saver_error == *"no window to draw into"* ]] ||
    fail "the saver wrapper gave status $saver_status: $saver_error"
# The picture decoder that outside pictures are read in starts from the install (its libraries
# resolve): it names itself when given an option it does not know.
decoder_status=0
decoder_error=$(timeout 20 "$installed/libexec/tessaly/tessaly-picture-decoder" --no-such-option 1 2>&1 </dev/null) ||
    decoder_status=$?
[[ $decoder_status == 2 && $decoder_error == *"tessaly-picture-decoder: bad argument"* ]] ||
    fail "the picture decoder gave status $decoder_status: $decoder_error"
echo "check-install: the installed tessaly runs ($version)"
