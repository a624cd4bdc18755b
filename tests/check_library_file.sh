#!/usr/bin/env bash
# Checks on the built shared library, read with binutils' readelf.
#
#   check_library_file.sh exports  READELF LIBRARY PROBE
#   check_library_file.sh needed   READELF LIBRARY
#   check_library_file.sh writable READELF LIBRARY PROBE OBJECT...
#
# PROBE is a shared object built from an empty C file with the library's
# compiler and link options: what it holds is what the toolchain adds.
# Exits 0 when the check holds, 1 with the reasons when it does not, and 77
# (reported as skipped) when readelf is missing.
set -euo pipefail

mode="$1" readelf="$2" library="$3"
shift 3
if ! command -v "$readelf" >/dev/null 2>&1; then
    echo "readelf not found ($readelf): check skipped"
    exit 77
fi

fail=0
complain() { echo "FAIL: $*"; fail=1; }

# Every exported function and the version node it belongs to, nothing else.
EXPECTED_EXPORTS="
vek_new@@libzarvik.so.0.0
vek_delete@@libzarvik.so.0.0
vek_reset@@libzarvik.so.0.0
vek_process@@libzarvik.so.0.0
vek_set_ratio@@libzarvik.so.0.0
vek_error@@libzarvik.so.0.0
vek_strerror@@libzarvik.so.0.0
vek_get_name@@libzarvik.so.0.0
vek_get_description@@libzarvik.so.0.0
vek_get_version@@libzarvik.so.0.0
vek_is_valid_ratio@@libzarvik.so.0.0
vek_simple@@libzarvik.so.0.0
vek_callback_new@@libzarvik.so.0.1
vek_callback_read@@libzarvik.so.0.1
vek_get_channels@@libzarvik.so.0.1
vek_short_to_float_array@@libzarvik.so.0.1
vek_float_to_short_array@@libzarvik.so.0.1
vek_int_to_float_array@@libzarvik.so.0.1
vek_float_to_int_array@@libzarvik.so.0.1
vek_clone@@libzarvik.so.0.2
vek_simple_frames@@libzarvik.so.0.3
vek_simple_window@@libzarvik.so.0.3
vek_simple_part@@libzarvik.so.0.3
"
VERSION_NODES="libzarvik.so.0.0 libzarvik.so.0.1 libzarvik.so.0.2 libzarvik.so.0.3"
# What the library may take from the C runtime.
PLATFORM_FUNCTIONS="calloc malloc free memcpy memmove memset"

# Dynamic symbols as "NDX TYPE BIND NAME" lines; NAME keeps its @version.
dyn_symbols() {
    "$readelf" --dyn-syms -W "$1" | awk '$1 ~ /^[0-9]+:$/ && NF >= 8 { print $7, $4, $5, $8 }'
}

# Undefined names without their version.
undefined_names() {
    dyn_symbols "$1" | awk '$1 == "UND" { sub(/@.*/, "", $4); print $4 }' | sort -u
}

check_exports() {
    local probe="$1"
    local symbols
    symbols="$(dyn_symbols "$library")"

    # Defined functions and objects: exactly the expected list, on its nodes.
    local defined expected
    defined="$(awk '$1 != "UND" && $1 != "ABS" && $4 != "" { print $4 }' <<<"$symbols" | sort)"
    expected="$(tr ' ' '\n' <<<"$EXPECTED_EXPORTS" | sed '/^$/d' | sort)"
    if [ "$defined" != "$expected" ]; then
        complain "exported symbols differ from the interface (< expected, > exported):"
        diff <(echo "$expected") <(echo "$defined") || true
    fi

    # The only absolute symbols are the version nodes themselves.
    local absolute
    absolute="$(awk '$1 == "ABS" { sub(/@.*/, "", $4); print $4 }' <<<"$symbols" | sort | tr '\n' ' ')"
    [ "$absolute" = "$VERSION_NODES " ] || complain "absolute symbols: $absolute"

    # No C++ symbol, defined or needed.
    local cxx
    cxx="$(awk '{ print $4 }' <<<"$symbols" | grep -E '^(_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast)' |
           grep -v '^__cxa_finalize' || true)"
    [ -z "$cxx" ] || complain "C++ runtime symbols: $cxx"

    # Needed from outside: the C runtime's memory functions and whatever an
    # empty shared object of this toolchain needs too.
    local allowed extra
    allowed="$( (tr ' ' '\n' <<<"$PLATFORM_FUNCTIONS"; undefined_names "$probe") | sort -u)"
    extra="$(comm -23 <(undefined_names "$library") <(echo "$allowed"))"
    [ -z "$extra" ] || complain "undefined symbols beyond the C runtime's memory functions: $extra"

    # Version definitions: the file itself and the three nodes, none of
    # which names another as its predecessor.
    local verdef
    verdef="$("$readelf" -V -W "$library" | awk '/Version definition section/ { on = 1; next }
                                           /^$/ || /Version (needs|symbols) section/ { on = 0 }
                                           on')"
    local names
    names="$(grep -o 'Name: [^ ]*' <<<"$verdef" | awk '{ print $2 }' | tr '\n' ' ')"
    [ "$names" = "$(basename "$library") $VERSION_NODES " ] ||
        complain "version definitions: $names"
    ! grep -q 'Parent' <<<"$verdef" || complain "a version node names a predecessor: $verdef"
    grep -q 'Flags: BASE' <<<"$verdef" || complain "no base version definition"

    echo "exported:"
    awk '$1 != "UND" && $1 != "ABS" { print "  " $4 }' <<<"$symbols"
}

check_needed() {
    local dynamic needed soname
    dynamic="$("$readelf" -d -W "$library")"
    needed="$(grep '(NEEDED)' <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/' | tr '\n' ' ')"
    soname="$(grep '(SONAME)' <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')"
    echo "NEEDED: $needed"
    echo "SONAME: $soname"
    local lib
    for lib in $needed; do
        case "$lib" in
            libstdc++* | libc++* | libgcc_s* | libunwind* | libsupc++*)
                complain "depends on a C++ runtime: $lib" ;;
        esac
    done
    [ "$soname" = "$(basename "$library")" ] || complain "SONAME $soname is not the file name"
}

# Size of every section whose name matches a pattern, as "name size" lines.
section_sizes() {
    local name size
    "$readelf" -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk -v pattern="$2" '$1 ~ pattern { print $1, $5 }' |
        while read -r name size; do echo "$name $((16#$size))"; done
}

check_writable() {
    local probe="$1"
    shift
    # Linked file: .data and .bss hold what an empty object holds, and no
    # thread-local sections exist.
    local section mine theirs
    for section in .data .bss; do
        mine="$(section_sizes "$library" "^\\${section}\$" | awk '{ print $2 }')"
        theirs="$(section_sizes "$probe" "^\\${section}\$" | awk '{ print $2 }')"
        echo "$section: library ${mine:-0} bytes, empty object ${theirs:-0} bytes"
        [ "${mine:-0}" -le "${theirs:-0}" ] || complain "$section holds library data"
    done
    local tls
    tls="$(section_sizes "$library" '^\.t(data|bss)')"
    [ -z "$tls" ] || complain "thread-local sections: $tls"

    # The tables of function and string pointers sit in .data.rel.ro: the
    # loader writes them once and, with the whole relocation done at load
    # time (BIND_NOW), makes them read-only (the GNU_RELRO segment).
    local relro_line relro_start relro_size
    relro_line="$("$readelf" -l -W "$library" | awk '$1 == "GNU_RELRO" { print $3, $6 }')"
    if [ -z "$relro_line" ]; then
        complain "no GNU_RELRO segment"
    else
        read -r relro_start relro_size <<<"$relro_line"
        local name address size
        while read -r name address size; do
            [ -n "$name" ] || continue
            if (( 16#$address < relro_start || 16#$address + 16#$size > relro_start + relro_size )); then
                complain "$name lies outside the read-only-after-relocation segment"
            fi
        done < <("$readelf" -S -W "$library" | sed -n 's/^ *\[ *[0-9]*\] *//p' |
                 awk '$1 ~ /^\.data\.rel\.ro/ { print $1, $3, $5 }')
    fi
    "$readelf" -d -W "$library" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
        complain "relocations are not all done at load time (no BIND_NOW)"

    # Each of the library's objects: no writable data section with contents.
    # .data.rel.ro is read-only once relocated (the operation tables).
    local object found
    for object in "$@"; do
        found="$(section_sizes "$object" '^\.(data|bss|tdata|tbss)' |
                 awk '$1 !~ /^\.data\.rel\.ro/ && $2 > 0')"
        [ -z "$found" ] || complain "$(basename "$object") has writable data: $found"
    done
    echo "objects checked: $#"
}

case "$mode" in
    exports) check_exports "$1" ;;
    needed) check_needed ;;
    writable) check_writable "$@" ;;
    *) echo "unknown check: $mode"; exit 2 ;;
esac
exit "$fail"
