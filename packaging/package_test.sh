#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it as an administrator would meet it:
# lintian finds no error or warning; the program is stripped, hardened and has its debug
# information beside it in the build folder; the documentation, the manual page and the modes are
# Debian's; the unit is confined (its score printed) and starts the program; the package ships
# nothing under /etc and depends on the package of every shared library the program needs.
# For the build machine's own architecture, run as root, the package is also installed into a
# throw-away root (a chroot over this machine's /usr) with systemd stood in for by a recorder,
# and installed again, removed and purged there, to check what the maintainer scripts do.
#
#   package_test.sh <build-dir> <expected-architecture>
set -euo pipefail
build=$1
arch=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture is not $arch"
[ "$(dpkg-deb -f "$deb" Package)" = hxraidsvc ] || fail "package name"
version=$(dpkg-deb -f "$deb" Version)

# lintian: every tag is printed; an error or a warning fails.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps)"
lintian_status=0
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/lintian: /' || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings in $(basename "$deb")"

# Files, owners and modes as Debian wants them; the scripts executable; nothing under /etc.
listing=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
for entry in "-rwxr-xr-x ./usr/sbin/hxraidsvc" \
             "-rw-r--r-- ./usr/lib/systemd/system/hxraidsvc.service" \
             "-rw-r--r-- ./usr/share/man/man8/hxraidsvc.8.gz" \
             "-rw-r--r-- ./usr/share/doc/hxraidsvc/copyright" \
             "-rw-r--r-- ./usr/share/doc/hxraidsvc/changelog.Debian.gz" \
             "-rw-r--r-- ./usr/share/doc/hxraidsvc/README.md"; do
    grep -qx -- "${entry% *} root/root ${entry#* }" <<<"$listing" || fail "missing or wrong mode: $entry"
done
if grep -qE '^[^ ]+ [^ ]+ \./etc(/|$)' <<<"$listing"; then
    fail "the package ships files under /etc"
fi
controls=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '{print $1, $6}')
for script in postinst prerm postrm; do
    grep -qx -- "-rwxr-xr-x ./$script" <<<"$controls" || fail "no executable $script"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/sbin/hxraidsvc

triple=$([ "$arch" = arm64 ] && echo aarch64-linux-gnu || echo x86_64-linux-gnu)
readelf=readelf objdump=objdump
command -v "$triple-readelf" >/dev/null && readelf=$triple-readelf
command -v "$triple-objdump" >/dev/null && objdump=$triple-objdump
file_arch=$(file -b "$program")
case $arch in
    amd64) [[ $file_arch == *x86-64* ]] || fail "program is not x86-64: $file_arch" ;;
    arm64) [[ $file_arch == *aarch64* ]] || fail "program is not aarch64: $file_arch" ;;
esac

# Stripped; the debug information is in the build folder, named by the program's debug link and
# made from the same link (same build id).
[[ $file_arch == *", stripped"* ]] || fail "program is not stripped: $file_arch"
# Each tool's output is read whole before it is searched: under pipefail, `tool | grep -q` fails
# at random when grep stops reading before the tool has written everything.
sections=$($readelf -SW "$program")
if grep -qE '\.debug_info|\.symtab|\.comment' <<<"$sections"; then
    fail "program still has debug information, a symbol table or a .comment section"
fi
debug_file=$build/packaging/hxraidsvc.debug
debug_sections=$($readelf -SW "$debug_file" 2>/dev/null || true)
grep -q '\.debug_info' <<<"$debug_sections" || fail "$debug_file holds no debug information"
debug_link=$($readelf --string-dump=.gnu_debuglink "$program")
grep -q 'hxraidsvc\.debug' <<<"$debug_link" ||
    fail "program has no debug link to hxraidsvc.debug"
build_id=$($readelf -n "$program" | awk '/Build ID/ {print $3}')
[ -n "$build_id" ] && [ "$($readelf -n "$debug_file" 2>/dev/null | awk '/Build ID/ {print $3}')" = "$build_id" ] ||
    fail "hxraidsvc.debug is not from the packaged program (build id $build_id)"

# Debian's hardening: full RELRO, bind-now, stack protector, fortified functions.
segments=$($readelf -lW "$program")
grep -q GNU_RELRO <<<"$segments" || fail "program has no RELRO segment"
dynamic=$($readelf -dW "$program")
grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "program is not linked with -z now"
symbols=$($readelf --dyn-syms -W "$program")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "program is not built with a stack protector"
grep -qE '__[a-z_]+_chk(@|$)' <<<"$symbols" || fail "program calls no fortified function"

# Every library the program needs comes from a package the control file names.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in $($objdump -p "$program" | awk '/NEEDED/ {print $2}'); do
    owner=$(dpkg -S "/usr/lib/$triple/$lib" "/lib/$triple/$lib" 2>/dev/null | head -1 | cut -d: -f1) ||
        true
    [ -n "$owner" ] || fail "no installed package provides $lib"
    [[ ", $depends," == *", $owner"[\ ,]* ]] || fail "Depends lacks $owner (for $lib): $depends"
done

# Documentation: the changelog names this version, the copyright is machine-readable.
doc=$root/usr/share/doc/hxraidsvc
head=$(gzip -dc "$doc/changelog.Debian.gz" | head -1)
[[ $head == "hxraidsvc ($version) "* ]] || fail "changelog does not start with $version: $head"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"

# The manual page renders without a warning and covers every option the program parses.
manual=$root/usr/share/man/man8/hxraidsvc.8.gz
page=$(MANWIDTH=100 man --warnings -E UTF-8 -l "$manual" 2>"$work/man.err") || fail "man cannot read the page"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "the manual page has groff warnings"; }
for section in SYNOPSIS DESCRIPTION OPTIONS FILES SIGNALS WATCHDOG; do
    grep -qx "$section" <<<"$page" || fail "the manual page has no $section section"
done
options=$(grep -oE 'strcmp\(a, "-[a-z]+"\)' "$here/../service/brs_server.cpp" | grep -oE '"-[a-z]+"' | tr -d '"')
[ -n "$options" ] || fail "found no options in the service's sources"
for option in $options; do
    grep -qE "^ +$option( |$)" <<<"$page" || fail "the manual page does not describe $option"
done

# The unit: what it starts and the confinement it promises, then systemd's own review.
unit=$root/usr/lib/systemd/system/hxraidsvc.service
for line in 'ExecStart=/usr/sbin/hxraidsvc' 'Type=forking' 'LimitNOFILE=65536' \
            'Documentation=man:hxraidsvc(8) file:///usr/share/doc/hxraidsvc/README.md' \
            'CapabilityBoundingSet=CAP_NET_BIND_SERVICE' 'NoNewPrivileges=yes' \
            'ProtectSystem=strict' 'ConfigurationDirectory=brsraidsvc' \
            'ConfigurationDirectoryMode=0700' 'ReadWritePaths=-/var/log/brsraidsvc.log' \
            'DevicePolicy=closed' 'DeviceAllow=char-sg rw' \
            'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' \
            'SystemCallFilter=@system-service' 'SystemCallArchitectures=native'; do
    grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
if grep -qE '^(User|DynamicUser|AmbientCapabilities|PrivateDevices)=' "$unit"; then
    fail "the unit changes the user, adds capabilities or hides /dev/sg*"
fi
security=$(systemd-analyze security --offline=true --root="$root" --threshold=50 hxraidsvc.service 2>&1) ||
    { echo "$security" >&2; fail "the unit's exposure is above 5.0"; }
echo "package_test: $(grep -o 'Overall exposure level.*' <<<"$security")"

# Installs the package into a chroot whose /usr is this machine's under a throw-away overlay,
# where systemd seems to run (/run/systemd/system exists) and systemctl records its calls;
# then installs it again (an upgrade), removes it and purges it. Runs in a mount namespace of
# its own, so every mount goes away with it.
maintainer_scripts_test() {
    local work=$1 deb=$2 root=$1/chroot
    mkdir -p "$root"/{usr,etc,tmp,dev,stub,run/systemd/system,var/log} "$root"/var/lib/dpkg/{info,updates} \
        "$work/usr-upper" "$work/usr-work"
    touch "$root/var/lib/dpkg/status" "$root/dev/null"
    for d in bin sbin lib lib64; do
        [ -e "/$d" ] && ln -s "usr/$d" "$root/$d"
    done
    mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/usr-upper,workdir=$work/usr-work" "$root/usr"
    mount --bind /dev/null "$root/dev/null"
    # A container's policy-rc.d forbids every service action; the steps below act as on a host
    # without one, the last with one.
    local policy=$root/usr/sbin/policy-rc.d
    rm -f "$policy"
    printf '#!/bin/sh\necho "systemctl $*" >>/systemctl.log\n' >"$root/stub/systemctl"
    chmod 755 "$root/stub/systemctl"

    # dpkg_step <expected systemctl calls> <dpkg arguments>...
    dpkg_step() {
        local expected=$1; shift
        : >"$root/systemctl.log"
        PATH=/stub:/usr/sbin:/usr/bin:/sbin:/bin dpkg --root="$root" --force-depends "$@" \
            >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
        [ "$(cat "$root/systemctl.log")" = "$expected" ] ||
            fail "dpkg $*: systemd was told \"$(tr '\n' ';' <"$root/systemctl.log")\", expected \"${expected//$'\n'/;}\""
    }
    local reload="systemctl --system daemon-reload"
    local restart="systemctl try-restart hxraidsvc.service"

    # A fresh install only reloads; try-restart leaves a stopped service stopped.
    dpkg_step "$reload"$'\n'"$restart" -i "$deb"
    [ -x "$root/usr/sbin/hxraidsvc" ] || fail "no program after the install"
    # The unit is complete on an installed system (its program, targets and commands exist).
    chroot "$root" systemd-analyze verify --man=no hxraidsvc.service >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "systemd-analyze verify rejects the unit"; }
    # An upgrade restarts a running service on the new program.
    dpkg_step "$reload"$'\n'"$restart" -i "$deb"
    # What the service leaves behind, as a purge finds it.
    mkdir -m 700 "$root/etc/brsraidsvc"
    echo '{}' >"$root/etc/brsraidsvc/config.json"
    echo log >"$root/var/log/brsraidsvc.log"
    dpkg_step "systemctl stop hxraidsvc.service"$'\n'"$reload" --remove hxraidsvc
    [ ! -e "$root/usr/sbin/hxraidsvc" ] || fail "the program stays after a removal"
    [ -f "$root/var/log/brsraidsvc.log" ] || fail "a removal deleted the log"
    dpkg_step "$reload" --purge hxraidsvc
    [ ! -e "$root/var/log/brsraidsvc.log" ] || fail "a purge leaves the log"
    [ -f "$root/etc/brsraidsvc/config.json" ] || fail "a purge removed the configuration unasked"
    # Asked to, a purge takes the configuration folder too.
    dpkg_step "$reload"$'\n'"$restart" -i "$deb"
    dpkg_step "systemctl stop hxraidsvc.service"$'\n'"$reload" --remove hxraidsvc
    HXRAIDSVC_PURGE_CONFIG=yes dpkg_step "$reload" --purge hxraidsvc
    [ ! -e "$root/etc/brsraidsvc" ] || fail "HXRAIDSVC_PURGE_CONFIG=yes left the configuration"
    # The restart goes through invoke-rc.d's policy, which may forbid it.
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    dpkg_step "$reload" -i "$deb"
}

if [ "$arch" = "$(dpkg --print-architecture)" ] && [ "$(id -u)" -eq 0 ]; then
    unshare --mount --propagation private bash -c \
        "set -euo pipefail; $(declare -f fail maintainer_scripts_test); maintainer_scripts_test \"\$@\"" \
        _ "$work" "$deb"
    echo "package_test: installed, upgraded, removed and purged in a throw-away root"
else
    echo "package_test: not installed (foreign architecture or not root): the maintainer scripts and systemd-analyze verify ran only on the $(dpkg --print-architecture) package as root"
fi
echo "package_test: $(basename "$deb") ok"
