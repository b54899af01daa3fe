#!/usr/bin/env bash
# Checks of the installed layout and of the Debian packages, run by CTest on
# the built tree: package-test.sh CHECK SOURCE_DIR BUILD_DIR
#   desktop  the desktop entry and the metainfo validate; names agree
#   icons    every PNG icon has its size; the screenshots exist as declared
#   unit     tarn-server's systemd unit passes systemd-analyze verify
#   manpage  the manual page renders without warnings and names every option
#            and admin command of tarn-server --help
#   debs     cpack builds both packages; fields, layout and maintainer scripts
#            are checked in a throwaway root, where the client's post-install
#            step sets the capture capabilities (as root)
set -euo pipefail

check=$1
src=$2
build=$3
dist=$src/dist
app_id=test.tarn.TARN
work=$(mktemp -d /tmp/tarn-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need() {
    command -v "$1" >/dev/null || fail "$1 is missing (scripts/install-deps.sh installs it)"
}

# Width and height of a PNG file, from its IHDR record.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# The value of key in the desktop entry.
desktop_key() {
    sed -n "s/^$1=//p" "$dist/$app_id.desktop"
}

stage() { # component -> staged prefix
    local root=$work/stage-$1
    cmake --install "$build" --prefix "$root/usr" --component "$1" >/dev/null
    echo "$root"
}

case $check in
desktop)
    need desktop-file-validate
    need appstreamcli
    out=$(desktop-file-validate "$dist/$app_id.desktop" 2>&1) || fail "desktop entry: $out"
    # Hints are allowed by the validator; we want none either.
    [ -z "$out" ] || fail "desktop entry: $out"
    appstreamcli validate --no-net --pedantic "$dist/$app_id.metainfo.xml" ||
        fail "metainfo does not validate"
    [ "$(desktop_key Exec)" = tarn ] || fail "Exec is not tarn"
    [ "$(desktop_key Icon)" = "$app_id" ] || fail "Icon is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
        "$dist/$app_id.metainfo.xml" || fail "metainfo does not launch $app_id.desktop"
    grep -q "<id>$app_id</id>" "$dist/$app_id.metainfo.xml" || fail "metainfo id"
    # The installed layout: the desktop file and metainfo where the desktop finds them.
    root=$(stage client)
    for f in usr/bin/tarn usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml; do
        [ -e "$root/$f" ] || fail "cmake --install lacks $f"
    done
    desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "installed desktop entry"
    ;;
icons)
    for size in 16 24 32 48 64 128 256; do
        png=$dist/icons/tarn-$size.png
        [ "$(png_size "$png")" = "${size}x$size" ] || fail "$png is $(png_size "$png"), not ${size}x$size"
    done
    grep -q '<svg' "$dist/icons/tarn.svg" || fail "the scalable icon is not SVG"
    root=$(stage client)
    for size in 16 24 32 48 64 128 256; do
        [ -f "$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png" ] || fail "icon $size not installed"
    done
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "scalable icon not installed"
    # Each screenshot of the metainfo is a picture in docs/screenshots with
    # the declared size.
    n=0
    while read -r w h name; do
        n=$((n + 1))
        shot=$src/docs/screenshots/$name
        [ -f "$shot" ] || fail "screenshot $name is not in docs/screenshots"
        [ "$(png_size "$shot")" = "${w}x$h" ] || fail "$name is $(png_size "$shot"), metainfo says ${w}x$h"
    done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/screenshots/\([^<]*\)</image>.*|\1 \2 \3|p' \
        "$dist/$app_id.metainfo.xml")
    [ "$n" -ge 1 ] || fail "the metainfo has no screenshots"
    ;;
unit)
    need systemd-analyze
    root=$(stage server)
    unit=$root/usr/lib/systemd/system/tarn-server.service
    [ -f "$unit" ] || fail "the unit is not installed"
    [ -f "$root/usr/lib/sysusers.d/tarn-server.conf" ] || fail "the sysusers file is not installed"
    grep -q '^User=tarn-server$' "$unit" || fail "the unit does not run as tarn-server"
    grep -q '^StateDirectory=tarn-server$' "$unit" || fail "the state is not under /var/lib/tarn-server"
    grep -q '^ExecStart=tarn-server --state /var/lib/tarn-server ' "$unit" || fail "ExecStart"
    grep -q '^u tarn-server ' "$root/usr/lib/sysusers.d/tarn-server.conf" || fail "sysusers entry"
    # systemd finds "tarn-server" in /usr/bin or /usr/local/bin; here the
    # staged program stands in, and man finds the staged manual page.
    sed "s|^ExecStart=tarn-server |ExecStart=$root/usr/bin/tarn-server |" "$unit" >"$work/tarn-server.service"
    MANPATH=$root/usr/share/man systemd-analyze verify "$work/tarn-server.service" ||
        fail "systemd-analyze verify"
    ;;
manpage)
    need groff
    page=$dist/tarn-server.1
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff: $warnings"
    text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
    help=$("$build/bin/tarn-server" --help)
    opts=$(grep -o -- '--[a-z0-9-]*' <<<"$help" | sort -u)
    [ "$(wc -l <<<"$opts")" -ge 10 ] || fail "tarn-server --help lists too few options: $opts"
    for opt in $opts; do
        grep -q -- "$opt" <<<"$text" || fail "the manual page lacks $opt"
    done
    # Admin commands: the first word of the lines under "Admin channel".
    cmds=$(sed -n '/^Admin channel/,$p' <<<"$help" | sed -n 's/^  \([a-z-][a-z-]*\) .*/\1/p; s/^  \([a-z-][a-z-]*\)$/\1/p')
    [ "$(wc -l <<<"$cmds")" -ge 15 ] || fail "tarn-server --help lists too few admin commands: $cmds"
    for cmd in $cmds; do
        grep -q -- "^       $cmd" <<<"$text" || fail "the manual page lacks the admin command $cmd"
    done
    root=$(stage server)
    gzip -t "$root/usr/share/man/man1/tarn-server.1.gz" || fail "the installed page is not gzip"
    ;;
debs)
    need cpack
    need dpkg-deb
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack"; }
    client=$(ls "$work"/out/tarn_*_*.deb)
    server=$(ls "$work"/out/tarn-server_*_*.deb)
    field() { dpkg-deb --field "$1" "$2"; }
    [ "$(field "$client" Package)" = tarn ] || fail "client package name"
    [ "$(field "$server" Package)" = tarn-server ] || fail "server package name"
    [ "$(field "$client" Version)" = "$(sed -n 's/.*kClientVersion\[\] = "\(.*\)".*/\1/p' "$src/src/common/Version.h")" ] ||
        fail "client version"
    depends=$(field "$client" Depends)
    for dep in libpcap0.8 libcap2-bin qt6-qpa-plugins libqt6core6 libqt6gui6 libqt6widgets6 \
        libqt6network6 libssl3; do
        grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "tarn does not depend on $dep: $depends"
    done
    grep -q 'pkexec' <<<"$(field "$client" Recommends)" || fail "tarn does not recommend pkexec"
    depends=$(field "$server" Depends)
    for dep in libsqlite3-0 libssl3 libqt6core6 adduser; do
        grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "tarn-server does not depend on $dep: $depends"
    done
    # Layout, unpacked into a throwaway root.
    root=$work/root
    dpkg -x "$client" "$root"
    dpkg -x "$server" "$root"
    for f in usr/bin/tarn usr/bin/tarn-server usr/share/applications/$app_id.desktop \
        usr/share/metainfo/$app_id.metainfo.xml usr/share/icons/hicolor/48x48/apps/$app_id.png \
        usr/share/icons/hicolor/scalable/apps/$app_id.svg usr/share/man/man1/tarn-server.1.gz \
        usr/lib/systemd/system/tarn-server.service usr/lib/sysusers.d/tarn-server.conf; do
        [ -e "$root/$f" ] || fail "the packages lack /$f"
    done
    [ -x "$root/usr/bin/tarn" ] && [ -x "$root/usr/bin/tarn-server" ] || fail "programs not executable"
    ! find "$root" -path '*/etc/*' | grep -q . || fail "the packages install into /etc"
    # Maintainer scripts: the client's grants the capabilities and nothing
    # else; no script of either package touches a home or a data folder.
    ctl=$work/ctl
    mkdir -p "$ctl"
    dpkg-deb --control "$client" "$ctl/client"
    dpkg-deb --control "$server" "$ctl/server"
    ls "$ctl/client" | grep -qx postinst || fail "tarn has no postinst"
    for s in prerm postrm preinst; do
        [ ! -e "$ctl/client/$s" ] || fail "tarn has a $s"
    done
    grep -q 'setcap cap_net_raw,cap_net_admin=eip "\$tarn"' "$ctl/client/postinst" || fail "postinst setcap"
    grep -q 'tarn="${DPKG_ROOT:-}/usr/bin/tarn"' "$ctl/client/postinst" || fail "postinst path"
    for s in "$ctl"/client/* "$ctl"/server/*; do
        case $(basename "$s") in control | md5sums) continue ;; esac
        [ -x "$s" ] || fail "$s is not executable"
        sh -n "$s" || fail "$s has a syntax error"
        ! grep -qE 'HOME|/home|\.local|TARN/' "$s" || fail "$s touches a user's folder"
    done
    # The post-install step on the unpacked client: capabilities set, exit 0.
    if [ "$(id -u)" -eq 0 ] && command -v setcap >/dev/null; then
        DPKG_ROOT=$root sh "$ctl/client/postinst" configure || fail "postinst failed"
        getcap "$root/usr/bin/tarn" | grep -q 'cap_net_admin,cap_net_raw=eip' ||
            fail "postinst did not set the capabilities: $(getcap "$root/usr/bin/tarn")"
        # A file system without capabilities does not fail the installation.
        DPKG_ROOT=$work/nowhere sh "$ctl/client/postinst" configure 2>"$work/err" || fail "postinst failed on a missing file"
        grep -q 'sudo setcap cap_net_raw,cap_net_admin=eip' "$work/err" || fail "postinst did not tell the command"
    else
        echo "not root: the post-install step's setcap is not run"
    fi
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "ok: $check"
