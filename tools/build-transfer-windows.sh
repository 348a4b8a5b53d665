#!/bin/sh
# Cross-build the network transfer libraries (libcurl with Schannel, libssh with a
# built-in mbedTLS; shared DLLs, Release) for x86_64 Windows from Debian 12's own
# source packages (libssh: trixie's), with Debian's mingw-w64 (posix thread model) toolchain.
#
# Usage:  sh build-transfer-windows.sh     (as root on Debian 12 "bookworm")
# Environment (all optional):
#   WORK=$PWD/transfer-mingw-work  work dir: sources, build dirs, toolchain file, logs
#   PREFIX=$WORK/transfer-mingw    install prefix
#   JOBS=2                         parallel build jobs
#   NICE=19                        nice level for configure/build
#   SKIP_APT_INSTALL=1             do not apt-get install the build dependencies
#   MAKE_TARBALL=1                 also write $WORK/transfer-mingw-<curl>-<libssh>.tar.xz
#   MBEDTLS_VERSION= LIBSSH_VERSION= CURL_VERSION=
#                                  Debian versions to fetch (default: the newest of each series)
set -eu

WORK=${WORK:-$PWD/transfer-mingw-work}
PREFIX=${PREFIX:-$WORK/transfer-mingw}
JOBS=${JOBS:-2}
NICE=${NICE:-19}
TRIPLET=x86_64-w64-mingw32

# This machine's own Debian mirror, for the source packages.
MIRROR=$(sh "$(dirname "$0")/debian-mirror")

log() { printf '\n=== %s: %s\n' "$(date +%H:%M:%S)" "$*"; }
mkdir -p "$WORK"
cd "$WORK"
WORK=$(pwd -P)
T_START=$(date +%s)

# --- 0. build dependencies (dpkg-dev: dpkg-source applies Debian's patches)
if [ "${SKIP_APT_INSTALL:-0}" != 1 ]; then
    log "installing build dependencies"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        mingw-w64-x86-64-dev cmake ninja-build dpkg-dev xz-utils ca-certificates
fi

# --- 1. fetch the source packages with a private deb-src list
#        (the system's apt sources are not modified)
APTDIR=$WORK/aptsrc
SRC_DL=$APTDIR/dl
mkdir -p "$APTDIR/lists/partial" "$APTDIR/cache/archives/partial" "$SRC_DL"
# libssh from trixie: bookworm's 0.10 sends SFTP's plain rename, which fails over an
# existing file; 0.11 uses posix-rename@openssh.com, which replaces it in one step.
printf 'deb-src %s bookworm main\ndeb-src %s trixie main\n' "$MIRROR" "$MIRROR" \
    > "$APTDIR/src.list"
APTOPTS="-o Dir::Etc::SourceList=$APTDIR/src.list -o Dir::Etc::SourceParts=/dev/null \
         -o Dir::State::Lists=$APTDIR/lists -o Dir::Cache=$APTDIR/cache \
         -o APT::Sandbox::User=root"
log "updating the private deb-src index"
# shellcheck disable=SC2086
apt-get $APTOPTS update

# the newest version of a source package in the expected series
srcver() {
    # shellcheck disable=SC2086
    v=$(apt-cache $APTOPTS showsrc "$1" | sed -n 's/^Version: //p' | grep "^$2" | sort -V | tail -n1)
    [ -n "$v" ] || { echo "source package $1: no version $2*" >&2; exit 1; }
    echo "$v"
}
MBEDTLS_VERSION=${MBEDTLS_VERSION:-$(srcver mbedtls 2.28.)}
LIBSSH_VERSION=${LIBSSH_VERSION:-$(srcver libssh 0.11.)}
CURL_VERSION=${CURL_VERSION:-$(srcver curl 7.88.1-)}
log "sources: mbedtls=$MBEDTLS_VERSION libssh=$LIBSSH_VERSION curl=$CURL_VERSION"
# shellcheck disable=SC2086
(cd "$SRC_DL" && apt-get $APTOPTS source --download-only \
    "mbedtls=$MBEDTLS_VERSION" "libssh=$LIBSSH_VERSION" "curl=$CURL_VERSION")

# --- 2. unpack with Debian's patches applied: curl's and libssh's carry the bookworm
#        security fixes; the rest only touch autotools files, tests and other backends.
upstream() { v=${1#*:}; echo "${v%-*}"; }
MBEDTLS_UP=$(upstream "$MBEDTLS_VERSION")
LIBSSH_UP=$(upstream "$LIBSSH_VERSION")
CURL_UP=$(upstream "$CURL_VERSION")
mkdir -p "$WORK/src"
for p in "mbedtls $MBEDTLS_VERSION $MBEDTLS_UP" "libssh $LIBSSH_VERSION $LIBSSH_UP" \
         "curl $CURL_VERSION $CURL_UP"; do
    # shellcheck disable=SC2086
    set -- $p
    d=$WORK/src/$1-$3
    # a stamp per Debian version, so a newer revision is unpacked afresh
    if [ ! -f "$d/.unpacked-$2" ]; then
        rm -rf "$d"
        log "unpacking $1 $2"
        (cd "$WORK/src" && dpkg-source -x "$SRC_DL/$1_${2#*:}.dsc" "$1-$3") \
            > "$WORK/unpack-$1.log" 2>&1 || { tail -20 "$WORK/unpack-$1.log"; exit 1; }
        touch "$d/.unpacked-$2"
    fi
done

# libssh's mbedTLS backend refuses to start (ssh_init fails) without mbedTLS threading;
# pthread is what Debian uses too (winpthreads here). Idempotent.
CFG=$WORK/src/mbedtls-$MBEDTLS_UP/include/mbedtls/config.h
sed -i -e 's|^//\(#define MBEDTLS_THREADING_C\)$|\1|' \
       -e 's|^//\(#define MBEDTLS_THREADING_PTHREAD\)$|\1|' "$CFG"
[ "$(grep -c -E '^#define MBEDTLS_THREADING_(C|PTHREAD)$' "$CFG")" = 2 ] \
    || { echo "mbedTLS threading config did not apply" >&2; exit 1; }

# --- 3. CMake toolchain file for Debian's mingw-w64 (posix threads)
TOOLCHAIN=$WORK/mingw-w64-x86_64.cmake
cat > "$TOOLCHAIN" <<EOF
# CMake toolchain file: Debian 12 mingw-w64 (posix thread model) -> x86_64 Windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX $TRIPLET)

set(CMAKE_C_COMPILER   \${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER \${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  \${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR           /usr/bin/\${TOOLCHAIN_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/\${TOOLCHAIN_PREFIX}-ranlib CACHE FILEPATH "")

# Target root: mingw headers/libs, plus the tree this file sits in (so that
# find_package(CURL CONFIG) and find_package(libssh CONFIG) find it);
# programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/\${TOOLCHAIN_PREFIX} "\${CMAKE_CURRENT_LIST_DIR}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# configure, build and install one CMake project: cmake_build NAME SRC ARGS...
cmake_build() {
    name=$1 src=$2; shift 2
    bld=$WORK/build-$name
    rm -rf "$bld"; mkdir -p "$bld"
    log "configuring $name"
    nice -n "$NICE" cmake -G Ninja -S "$src" -B "$bld" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_LIBDIR=lib "$@" \
        > "$WORK/configure-$name.log" 2>&1 || { tail -50 "$WORK/configure-$name.log"; exit 1; }
    log "building $name with -j$JOBS (log: $WORK/build-$name.log)"
    nice -n "$NICE" ninja -C "$bld" -j"$JOBS" \
        > "$WORK/build-$name.log" 2>&1 || { tail -50 "$WORK/build-$name.log"; exit 1; }
    nice -n "$NICE" cmake --install "$bld" --strip \
        > "$WORK/install-$name.log" 2>&1 || { tail -50 "$WORK/install-$name.log"; exit 1; }
}

# --- 4. mbedTLS: static, into a private stage, linked into libssh.dll. Only libssh uses
#        it, so this saves shipping three more DLLs and keeps it out of the public tree
#        (libssh.dll exports only its own API).
STAGE=$WORK/stage-mbedtls
rm -rf "$STAGE" "$PREFIX"
cmake_build mbedtls "$WORK/src/mbedtls-$MBEDTLS_UP" \
    -DCMAKE_INSTALL_PREFIX="$STAGE" \
    -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF \
    -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF -DMBEDTLS_FATAL_WARNINGS=OFF

# --- 5. libssh (client and SFTP only). The mbedTLS paths are given directly because
#        the toolchain's root path would re-root the stage's search hints.
cmake_build libssh "$WORK/src/libssh-$LIBSSH_UP" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=ON \
    -DWITH_MBEDTLS=ON -DWITH_GCRYPT=OFF \
    -DMBEDTLS_INCLUDE_DIR="$STAGE/include" \
    -DMBEDTLS_CRYPTO_LIBRARY="$STAGE/lib/libmbedcrypto.a" \
    -DMBEDTLS_SSL_LIBRARY="$STAGE/lib/libmbedtls.a" \
    -DMBEDTLS_X509_LIBRARY="$STAGE/lib/libmbedx509.a" \
    -DWITH_GSSAPI=OFF -DWITH_ZLIB=OFF -DWITH_NACL=OFF -DWITH_SERVER=OFF -DWITH_EXEC=OFF \
    -DWITH_EXAMPLES=OFF -DUNIT_TESTING=OFF -DCLIENT_TESTING=OFF -DSERVER_TESTING=OFF \
    -DWITH_SFTP=ON

# --- 6. curl: Schannel and SSPI, protocols HTTP(S), FTP(S) and FILE (handy for tests).
#        No CA bundle path, or Schannel would read that file instead of Windows' store.
cmake_build curl "$WORK/src/curl-$CURL_UP" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_WINDOWS_SSPI=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DENABLE_ARES=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_IMAP=ON \
    -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_RTSP=ON \
    -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_SMB=ON \
    -DCURL_DISABLE_MQTT=ON

# --- 7. runtime DLLs the libraries import, toolchain file and licences, so the tree
#        is self-contained
imports() { $TRIPLET-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
for dll in $(for f in "$PREFIX"/bin/*.dll; do imports "$f"; done | sort -u); do
    case "$dll" in libgcc_s_seh-1.dll|libwinpthread-1.dll|libstdc++-6.dll) ;; *) continue ;; esac
    f=$($TRIPLET-gcc-posix -print-file-name="$dll")
    [ -f "$f" ] || f=$(find /usr/lib/gcc/$TRIPLET /usr/$TRIPLET/lib -name "$dll" -path '*posix*' 2>/dev/null | head -n1)
    [ -f "$f" ] || f=$(find /usr/lib/gcc/$TRIPLET /usr/$TRIPLET/lib -name "$dll" 2>/dev/null | head -n1)
    cp -v "$f" "$PREFIX/bin/"
done
cp "$TOOLCHAIN" "$PREFIX/mingw-w64-x86_64.cmake"
for p in "mbedtls $MBEDTLS_UP" "libssh $LIBSSH_UP" "curl $CURL_UP"; do
    # shellcheck disable=SC2086
    set -- $p
    mkdir -p "$PREFIX/share/licenses/$1"
    for f in LICENSE COPYING debian/copyright; do
        if [ -f "$WORK/src/$1-$2/$f" ]; then cp "$WORK/src/$1-$2/$f" "$PREFIX/share/licenses/$1/"; fi
    done
done
log "installed into $PREFIX ($(du -sh "$PREFIX" | cut -f1))"

# --- 8. check: every DLL imports only Windows system DLLs (those mingw-w64 has an
#        import library for) and DLLs shipped in bin/
log "DLLs and their imports"
bad=0
for f in "$PREFIX"/bin/*.dll; do
    echo "$(basename "$f") ($(du -k "$f" | cut -f1) KiB):"
    for dll in $(imports "$f"); do
        lc=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
        if [ -n "$(find "$PREFIX/bin" -maxdepth 1 -iname "$dll")" ]; then
            kind=shipped
        elif [ -f "/usr/$TRIPLET/lib/lib${lc%.dll}.a" ]; then
            kind=system
        else
            kind=UNEXPECTED; bad=1
        fi
        echo "    $dll ($kind)"
    done
done
[ "$bad" = 0 ] || { echo "a DLL imports something that is neither Windows' nor shipped" >&2; exit 1; }
for f in "$PREFIX/lib/cmake/CURL/CURLConfig.cmake" "$PREFIX/lib/cmake/libssh/libssh-config.cmake"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done

if [ "${MAKE_TARBALL:-0}" = 1 ]; then
    TARBALL=$WORK/transfer-mingw-$CURL_UP-$LIBSSH_UP.tar.xz
    # only what a build and a program need: headers, import libs, DLLs, CMake files
    cd "$PREFIX"
    find . -type f \( -path './bin/*.dll' -o -path './include/*' -o -name '*.dll.a' \
                      -o -path './lib/cmake/*' -o -path './share/licenses/*' \
                      -o -name mingw-w64-x86_64.cmake \) | LC_ALL=C sort > "$WORK/tarball.list"
    nice -n "$NICE" tar -cJf "$TARBALL" --owner=0 --group=0 \
        --transform 's,^\./,transfer-mingw/,' -T "$WORK/tarball.list"
    log "tarball $TARBALL ($(du -h "$TARBALL" | cut -f1))"
fi
log "done in $(( $(date +%s) - T_START )) s. Use: cmake -DCMAKE_TOOLCHAIN_FILE=$PREFIX/mingw-w64-x86_64.cmake ...  (find_package(CURL CONFIG), find_package(libssh CONFIG))"
