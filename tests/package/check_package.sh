#!/usr/bin/env bash
# shellcheck disable=SC2015  # "test && ok || fail": ok only prints, so fail runs only when the test fails
# Checks a Debian package made by scripts/package.sh.
#
# Usage: check_package.sh <tollvane_*.deb>
#
# Without root: reads the control fields, lists the contents, checks that the
# programs, the desktop entry, the metainfo and the icons are where the desktop
# looks for them and validates the desktop entry and the metainfo.
# As root with apt: also installs the package, runs the installed tollvane-cli
# and tollvane (under xvfb-run, until its window shows), and removes it again.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: check_package.sh <tollvane_*.deb>" >&2
  exit 2
fi
deb="$(realpath "$1")"
app_id=com.brenmoor.keelbox
icon_sizes=(16 32 48 64 128 256)

work="$(mktemp -d)"
installed_here=0
cleanup() {
  if [ "$installed_here" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tollvane >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "check_package: $1 is missing (apt-get install $2)" >&2
    exit 1
  fi
}
need dpkg-deb dpkg
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need python3 python3

start=$(date +%s.%N)
step_start=$start
step_done() {  # step_done <name>: prints the seconds since the previous step
  local now
  now=$(date +%s.%N)
  printf 'time: %-10s %6.1f s\n' "$1" "$(python3 -c "print($now - $step_start)")"
  step_start=$now
}

echo "== control"
dpkg-deb --field "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tollvane ] && ok "Package: tollvane" || fail "Package is '$(field Package)'"
version="$(field Version)"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] && ok "Version: $version" || fail "Version is '$version'"
[ -n "$(field Maintainer)" ] && ok "Maintainer set" || fail "no Maintainer"
[ -n "$(field Homepage)" ] && ok "Homepage set" || fail "no Homepage"
depends="$(field Depends)"
# The dependencies come from dpkg-shlibdeps: the window library, the C++ runtime
# and the mount and device event libraries of the stick watcher must be among them.
for lib in libwebkit2gtk-4.1-0 libstdc++6 libsodium23 libcurl4 libmount1 libudev1; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] && ok "Depends on $lib" || fail "Depends lacks $lib: $depends"
done

echo "== contents"
dpkg-deb --contents "$deb" | awk '{print $1, $3, $6}'
root="$work/root"
dpkg-deb -x "$deb" "$root"

for prog in tollvane tollvane-cli; do
  if [ -x "$root/usr/bin/$prog" ] && file -b "$root/usr/bin/$prog" 2>/dev/null | grep -q ELF; then
    ok "/usr/bin/$prog"
  elif [ -x "$root/usr/bin/$prog" ]; then
    ok "/usr/bin/$prog (file(1) not available to check it is ELF)"
  else
    fail "/usr/bin/$prog missing or not executable"
  fi
done
extra="$(find "$root/usr/bin" -mindepth 1 -not -name tollvane -not -name tollvane-cli -printf '%f\n')"
[ -z "$extra" ] && ok "nothing else in /usr/bin" || fail "unexpected files in /usr/bin: $extra"
outside="$(cd "$root" && find . -type f -not -path './usr/bin/*' -not -path './usr/share/*' -printf '%P\n')"
[ -z "$outside" ] && ok "every other file under /usr/share" || fail "files outside /usr/bin and /usr/share: $outside"

desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
[ -f "$desktop" ] && ok "desktop entry" || fail "no /usr/share/applications/$app_id.desktop"
[ -f "$metainfo" ] && ok "metainfo" || fail "no /usr/share/metainfo/$app_id.metainfo.xml"

for size in "${icon_sizes[@]}"; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  if [ ! -f "$icon" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  # Width, height and colour type from the PNG header: the size must match the folder, with alpha.
  read -r w h ctype < <(python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read(33)
assert d[:8] == b"\x89PNG\r\n\x1a\n" and d[12:16] == b"IHDR", "not a PNG"
w, h = struct.unpack(">II", d[16:24])
print(w, h, d[25])' "$icon") || { fail "${size}x${size} icon is not a PNG"; continue; }
  if [ "$w" = "$size" ] && [ "$h" = "$size" ] && { [ "$ctype" = 6 ] || [ "$ctype" = 4 ]; }; then
    ok "${size}x${size} icon"
  else
    fail "${size}x${size} icon is ${w}x${h}, colour type $ctype"
  fi
done

echo "== validation"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" && ok "desktop-file-validate" || fail "desktop-file-validate"
  key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
  [ "$(key Exec)" = tollvane ] && [ -x "$root/usr/bin/tollvane" ] && ok "Exec names the packaged program" || fail "Exec=$(key Exec)"
  [ "$(key Icon)" = "$app_id" ] && ok "Icon names the packaged icon" || fail "Icon=$(key Icon)"
  [ "$(key Name)" = Tollvane ] && ok "Name=Tollvane" || fail "Name=$(key Name)"
  [[ ";$(key Categories)" == *";Finance;"* ]] && ok "Finance category" || fail "Categories=$(key Categories)"
fi
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" && ok "appstreamcli validate" || fail "appstreamcli validate"
  python3 - "$metainfo" "$app_id" "${version%%-*}" <<'PY' && ok "metainfo names the desktop entry and this version" || fail "metainfo fields"
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
app_id, version = sys.argv[2], sys.argv[3]
problems = []
if root.findtext("id") != app_id:
    problems.append("id is %r" % root.findtext("id"))
if root.findtext("launchable[@type='desktop-id']") != app_id + ".desktop":
    problems.append("launchable is %r" % root.findtext("launchable[@type='desktop-id']"))
releases = [r.get("version") for r in root.iterfind("releases/release")]
if version not in releases:
    problems.append("no release %s among %s" % (version, releases))
for p in problems:
    print(" ", p)
sys.exit(1 if problems else 0)
PY
fi
step_done contents

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "== not root with apt: installation not tried"
else
  echo "== install"
  if dpkg-query -W -f='${Status}' tollvane 2>/dev/null | grep -q 'install ok installed'; then
    echo "check_package: tollvane is installed already; remove it first (apt-get remove tollvane)" >&2
    exit 1
  fi
  installed_here=1
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt-install.log" 2>&1; then
    ok "apt-get install $(basename "$deb")"
  else
    cat "$work/apt-install.log"
    fail "apt-get install"
  fi
  step_done install

  if [ -x /usr/bin/tollvane-cli ]; then
    mkdir -p "$work/home" "$work/stick"
    env_run=(env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CACHE_HOME
             HOME="$work/home" KEELBOX_HOME="$work/data" KEELBOX_TEST_MOUNT="$work/stick")
    if (cd "$work" && "${env_run[@]}" /usr/bin/tollvane-cli get_networks) >"$work/networks.json" 2>"$work/cli.err"; then
      python3 - "$work/networks.json" <<'PY' && ok "installed tollvane-cli get_networks lists 11 networks" || fail "get_networks output"
import json, sys
nets = json.load(open(sys.argv[1]))
ids = [n["id"] for n in nets]
print("  networks:", " ".join(ids))
assert len(nets) == 11, "%d networks" % len(nets)
assert len(set(ids)) == 11, "repeated ids"
assert sum(1 for n in nets if n["testnet"]) == 3, "not three test networks"
PY
    else
      cat "$work/cli.err"
      fail "installed tollvane-cli get_networks exited non-zero"
    fi
    step_done cli

    # The window: started under Xvfb from the installed path, it must map a
    # window titled Tollvane, then end cleanly on SIGTERM.
    if command -v xvfb-run >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1; then
      cat >"$work/window.sh" <<'SH'
/usr/bin/tollvane 2>"$WORK/window.err" &
pid=$!
for _ in $(seq 1 120); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Tollvane"'; then
    echo "window after $SECONDS s"
    if command -v import >/dev/null 2>&1; then
      # The interface is compiled into the program: a page drawn from it has
      # text and shades, a window without it is one or two flat colours.
      sleep 3
      import -window root "png:$WORK/window.png"
      colours=$(convert "$WORK/window.png" -format %k info:)
      echo "screenshot: $colours colours"
      if [ "$colours" -lt 32 ]; then
        echo "the window shows no interface"
        kill -KILL "$pid"
        exit 5
      fi
    fi
    kill -TERM "$pid"
    wait "$pid"
    exit $?
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended before its window showed (status $?)"
    exit 3
  fi
  sleep 0.5
done
echo "no window titled Tollvane within 60 s"
kill -KILL "$pid"
exit 4
SH
      if (cd "$work" && "${env_run[@]}" WORK="$work" xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/window.sh"); then
        ok "installed tollvane showed its window and ended on SIGTERM"
        if [ -f "$work/window.png" ]; then
          cp "$work/window.png" "$(dirname "$deb")/installed-window.png"
          echo "  screenshot: $(dirname "$deb")/installed-window.png"
        fi
      else
        cat "$work/window.err"
        fail "installed tollvane window"
      fi
      if grep -q CRITICAL "$work/window.err"; then
        cat "$work/window.err"
        fail "GTK criticals from the installed tollvane"
      fi
    else
      echo "== xvfb-run or xwininfo missing: window not started"
    fi
    step_done window
  fi

  echo "== remove"
  if DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tollvane >"$work/apt-remove.log" 2>&1; then
    installed_here=0
    [ ! -e /usr/bin/tollvane ] && [ ! -e /usr/bin/tollvane-cli ] && [ ! -e "/usr/share/applications/$app_id.desktop" ] \
      && ok "apt-get remove tollvane leaves none of its files" || fail "files left after apt-get remove"
  else
    cat "$work/apt-remove.log"
    fail "apt-get remove tollvane"
  fi
  step_done remove
fi

printf 'time: %-10s %6.1f s\n' total "$(python3 -c "print($(date +%s.%N) - $start)")"
if [ "$failures" -ne 0 ]; then
  echo "check_package: $failures failure(s)"
  exit 1
fi
echo "check_package: all checks passed"
