#!/usr/bin/env bash
# Checks a built Android library against what Android's loader and Google
# Play require of an app's shared object, using GNU readelf:
#   check_android_elf.sh [--readelf PATH] [--machine AArch64|X86-64]
#       [--map VERSION_SCRIPT] [--reference HOST_LIBRARY]
#       [--calls name,name,...] [--allow-bionic-versions]
#       [--needed lib,lib,...] [--provider LIBRARY] LIBRARY
# --map and --reference: the exported symbols and their version nodes must
# be exactly those of the version script and of the host build.
# --calls: every undefined symbol must be one of these C functions.
# --allow-bionic-versions: version needs on libc.so/libm.so/libdl.so with
# bionic's own node names (LIBC, LIBC_N, ...) pass, as the NDK's versioned
# stub libraries produce them; any other version need fails in every case.
# --needed: the NEEDED entries must be exactly these (default: only libc.so,
# libm.so and libdl.so, libc.so among them).
# --provider: a library this one links against (the JNI glue against
# libzarvik); imports that it exports are allowed beside --calls.
# Prints one line per check and exits nonzero if any fails.
set -uo pipefail

readelf=readelf machine="" map="" reference="" calls="" allow_bionic=0 needed_list="" provider=""
while [ $# -gt 1 ]; do
    case "$1" in
        --readelf) readelf="$2"; shift 2 ;;
        --machine) machine="$2"; shift 2 ;;
        --map) map="$2"; shift 2 ;;
        --reference) reference="$2"; shift 2 ;;
        --calls) calls="$2"; shift 2 ;;
        --allow-bionic-versions) allow_bionic=1; shift ;;
        --needed) needed_list="$2"; shift 2 ;;
        --provider) provider="$2"; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
[ $# -eq 1 ] || { echo "usage: $0 [options] LIBRARY" >&2; exit 2; }
lib="$1"
[ -f "$lib" ] || { echo "no such file: $lib" >&2; exit 2; }
name="$(basename "$lib")"

failures=0
check() {  # check DESCRIPTION CONDITION [DETAIL]: CONDITION is evaluated as shell code
    if eval "$2"; then
        echo "ok    $1"
    else
        echo "FAIL  $1${3:+: $3}"
        failures=$((failures + 1))
    fi
}

header="$("$readelf" -hW "$lib")"
dynamic="$("$readelf" -dW "$lib")"
versions="$("$readelf" -VW "$lib")"
segments="$("$readelf" -lW "$lib")"
sections="$("$readelf" -SW "$lib")"
notes="$("$readelf" -nW "$lib")"
dynsyms="$("$readelf" --dyn-syms -W "$lib")"

# ELF class, type and CPU.
class="$(awk -F: '/^ *Class:/ {gsub(/ /, "", $2); print $2}' <<<"$header")"
type="$(awk -F: '/^ *Type:/ {sub(/^ +/, "", $2); print $2}' <<<"$header")"
cpu="$(awk -F: '/^ *Machine:/ {sub(/^ +/, "", $2); print $2}' <<<"$header")"
check "ELF64 shared object" '[ "$class" = ELF64 ] && [[ "$type" == DYN* ]]' "class $class, type $type"
if [ -n "$machine" ]; then
    check "machine $machine" '[[ "$cpu" == *"$machine"* ]]' "machine is $cpu"
fi

# Dynamic section: SONAME, NEEDED, no search paths, no text relocations,
# immediate binding.
soname="$(sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p' <<<"$dynamic")"
check "SONAME equals the file name $name" '[ "$soname" = "$name" ]' "SONAME is '$soname'"
needed="$(sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' <<<"$dynamic" | sort | tr '\n' ' ')"
if [ -n "$needed_list" ]; then
    want_needed="$(tr ',' '\n' <<<"$needed_list" | sort | tr '\n' ' ')"
    check "NEEDED exactly $want_needed(has: $needed)" '[ "$needed" = "$want_needed" ]'
else
    bad_needed="$(sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' <<<"$dynamic" | grep -vxE 'libc\.so|libm\.so|libdl\.so' | tr '\n' ' ')"
    check "NEEDED only libc.so, libm.so, libdl.so (has: $needed)" '[ -z "$bad_needed" ] && [[ " $needed " == *" libc.so "* ]]' \
        "unexpected: ${bad_needed:-libc.so missing}"
fi
check "no RPATH or RUNPATH" '! grep -qE "\((RPATH|RUNPATH)\)" <<<"$dynamic"'
check "no text relocations" '! grep -q TEXTREL <<<"$dynamic"'
check "BIND_NOW in FLAGS and NOW in FLAGS_1 (-z now)" 'grep -qE "\(FLAGS\).*BIND_NOW" <<<"$dynamic" && grep -qE "\(FLAGS_1\).*\bNOW\b" <<<"$dynamic"'

# Symbol versions: no version needs at all (glibc's or any other), except
# bionic's own nodes where allowed.
verneed="$(awk '/^Version needs section/ {on = 1; next} /^Version/ {on = 0} on' <<<"$versions")"
if [ "$allow_bionic" -eq 1 ]; then
    bad_files="$(grep -oE 'File: [^ ]+' <<<"$verneed" | awk '{print $2}' | grep -vxE 'libc\.so|libm\.so|libdl\.so' | tr '\n' ' ')"
    bad_nodes="$(grep -oE 'Name: [^ ]+' <<<"$verneed" | awk '{print $2}' | grep -vE '^LIBC(_[A-Z0-9]+)?$' | tr '\n' ' ')"
    check "version needs only bionic's LIBC nodes of its own libraries" \
        '[ -z "$bad_files$bad_nodes" ]' "$bad_files$bad_nodes"
else
    check "no version needs (readelf -V)" '[ -z "$verneed" ]' "$(tr -s ' \n' ' ' <<<"$verneed")"
fi
check "no GLIBC_ version anywhere" '! grep -q GLIBC_ <<<"$versions$dynsyms"'

# Segments: 16 KB alignment, no writable and executable segment, full
# RELRO, a non-executable stack.
# A program header line is type, offset, vaddr, paddr, filesz, memsz, flags
# (one to three letters, space separated), align; kept here as: type offset
# vaddr memsz flags align.
phdrs="$(awk '$1 ~ /^[A-Z_]+$/ && $2 ~ /^0x/ {
    flags = ""; for (i = 7; i < NF; i++) flags = flags $i; print $1, $2, $3, $6, flags, $NF }' <<<"$segments")"
loads="$(awk '$1 == "LOAD"' <<<"$phdrs")"
bad_align=""
while read -r _ offset vaddr _ _ align; do
    if (( align < 16384 || align % 16384 != 0 || offset % align != vaddr % align )); then
        bad_align+="offset $offset align $align "
    fi
done <<<"$loads"
check "every LOAD segment aligned to 16 KB ($(wc -l <<<"$loads") LOAD)" '[ -n "$loads" ] && [ -z "$bad_align" ]' "$bad_align"
wx="$(awk '$5 ~ /W/ && $5 ~ /E/ {print $1}' <<<"$phdrs" | tr '\n' ' ')"
check "no writable and executable segment" '[ -z "$wx" ]' "$wx"
check "GNU_RELRO segment (with -z now: full RELRO)" 'grep -q "^GNU_RELRO " <<<"$phdrs"'
check "GNU_STACK not executable" 'grep -qE "^GNU_STACK [^ ]+ [^ ]+ [^ ]+ [RW]+ " <<<"$phdrs"'
# With -z now the GOT, .got.plt included, lies inside RELRO: read-only
# once the library is loaded.
relro_end=0
while read -r type _ vaddr memsz _ _; do
    if [ "$type" = GNU_RELRO ]; then relro_end=$((vaddr + memsz)); fi
done <<<"$phdrs"
got_outside=""
while read -r section _ addr _ size _; do
    if (( 16#$addr + 16#$size > relro_end )); then got_outside+="$section "; fi
done < <(sed -n 's/^ *\[ *[0-9]*\] //p' <<<"$sections" | awk '$1 ~ /^\.got/')
check "GOT inside RELRO" '[ -z "$got_outside" ]' "$got_outside"

# Build id and section headers.
build_id="$(sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p' <<<"$notes")"
check "build id (${#build_id} hex digits)" '[ ${#build_id} -ge 16 ]'
shnum="$(awk -F: '/Number of section headers/ {gsub(/ /, "", $2); print $2}' <<<"$header")"
check "section headers kept ($shnum)" '[ "${shnum:-0}" -gt 0 ] && grep -q "\.dynsym" <<<"$sections" && grep -q "\.shstrtab" <<<"$sections"'

# Exports: defined symbols as name@node, and version definitions.
exports() {  # exports READELF-DYN-SYMS-OUTPUT
    # GNU ld adds an absolute symbol, 0 in size, named after each version
    # node: not an export.
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") &&
        !($7 == "ABS" && $3 == 0 && $8 !~ /@/) { sub(/@@?/, "@", $8); print $8 }' <<<"$1" | sort
}
version_nodes() {  # version_nodes FILE: the non-base version definitions
    "$readelf" -VW "$1" | awk '/^Version definition section/ {on = 1; next} /^Version/ {on = 0}
        on && /Flags: none/ { for (i = 1; i <= NF; i++) if ($i == "Name:") print $(i + 1) }' | sort
}
own_exports="$(exports "$dynsyms")"
own_nodes="$(version_nodes "$lib")"
unversioned="$(grep -v '@' <<<"$own_exports" | tr '\n' ' ')"
check "every export bound to a version node" '[ -z "$unversioned" ]' "$unversioned"
base="$("$readelf" -VW "$lib" | awk '/Flags: BASE/ { for (i = 1; i <= NF; i++) if ($i == "Name:") print $(i + 1) }')"
check "base version definition is the file name" '[ "$base" = "$name" ]' "base is '$base'"
if [ -n "$map" ]; then
    map_exports="$(awk '
        /^[A-Za-z0-9_.]+ *\{/ { node = $1; sub(/\{.*/, "", node); global = 0; next }
        /global:/ { global = 1; next } /local:/ { global = 0; next }
        global && /^[ \t]*[A-Za-z_][A-Za-z0-9_]*;/ { s = $1; sub(/;.*/, "", s); print s "@" node }' "$map" | sort)"
    map_nodes="$(cut -d@ -f2 <<<"$map_exports" | sort -u)"
    check "exports equal the version script ($(wc -l <<<"$map_exports") symbols)" \
        '[ "$own_exports" = "$map_exports" ]' "$(diff <(echo "$map_exports") <(echo "$own_exports") | grep '^[<>]' | tr '\n' ' ')"
    check "version nodes equal the version script ($(tr '\n' ' ' <<<"$map_nodes"))" \
        '[ "$own_nodes" = "$map_nodes" ]' "$(tr '\n' ' ' <<<"$own_nodes")"
fi
if [ -n "$reference" ]; then
    ref_exports="$(exports "$("$readelf" --dyn-syms -W "$reference")")"
    ref_nodes="$(version_nodes "$reference")"
    check "exports equal those of $(basename "$reference")" \
        '[ "$own_exports" = "$ref_exports" ]' "$(diff <(echo "$ref_exports") <(echo "$own_exports") | grep '^[<>]' | tr '\n' ' ')"
    check "version nodes equal those of $(basename "$reference")" '[ "$own_nodes" = "$ref_nodes" ]'
fi

# Imports: unversioned, and only the C functions the library is known to call.
imports="$(awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" {print $8}' <<<"$dynsyms" | sort)"
if [ "$allow_bionic" -eq 0 ]; then
    versioned_imports="$(grep '@' <<<"$imports" | tr '\n' ' ')"
    check "imports carry no version" '[ -z "$versioned_imports" ]' "$versioned_imports"
fi
if [ -n "$calls" ] || [ -n "$provider" ]; then
    allowed="$(tr ',' '\n' <<<"$calls")"
    what="${calls:+$calls}"
    if [ -n "$provider" ]; then
        allowed+=$'\n'"$(exports "$("$readelf" --dyn-syms -W "$provider")" | sed 's/@.*//')"
        what+="${what:+ and }the exports of $(basename "$provider")"
    fi
    stray="$(sed 's/@.*//' <<<"$imports" | grep -vxF -f <(grep -v '^$' <<<"$allowed") | tr '\n' ' ')"
    check "imports only $what (has: $(sed 's/@.*//' <<<"$imports" | tr '\n' ' '))" '[ -z "$stray" ]' "$stray"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed for $lib"
    exit 1
fi
echo "all checks passed for $lib"
