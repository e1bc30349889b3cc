#!/bin/sh
# The x86-64-v3 copy of the engine must define nothing outside its own
# namespace: a shared inline function or template instance compiled with AVX2
# could be picked by the linker for the portable copy too and fault on a
# processor without it. Arguments: the copy's object files.
status=0
for object in "$@"; do
    leaks=$(nm -C --defined-only "$object" | awk '$2 ~ /^[A-Zuvw]$/' | grep -v ' kr::v3::')
    if [ -n "$leaks" ]; then
        echo "$object defines outside kr::v3:"
        echo "$leaks"
        status=1
    fi
    if ! nm -C --defined-only "$object" | grep -q ' kr::v3::'; then
        echo "$object defines nothing in kr::v3"
        status=1
    fi
done
exit $status
