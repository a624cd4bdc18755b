#!/bin/sh
# Fails when any member of the library's static archive (the same objects
# as the shared library) has writable data: a .data, .bss or thread-local
# section of nonzero size. Data that relocation fills and then leaves
# read-only (.data.rel.ro) is allowed.
# Usage: no_writable_globals.sh ARCHIVE
set -eu
report=$(objdump -h "$1" | awk '
    /file format/ { member = $1; sub(":$", "", member); members++ }
    $2 ~ /^\.(data|bss|tdata|tbss)/ && $2 !~ /^\.data\.rel\.ro/ && $3 !~ /^0+$/ {
        print "writable data in " member ": " $2 " (0x" $3 " bytes)"
    }
    END { print members " objects checked" }')
echo "$report"
! echo "$report" | grep -q "^writable"
