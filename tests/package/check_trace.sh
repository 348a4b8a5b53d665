#!/usr/bin/env bash
# Holds a traced run of the service (strace -f -o TRACE, the whole run) to
# the limits of packaging/tilequay.service, for a machine where systemd does
# not run the unit itself. Prints each thing the unit would stop; exit
# status 1 when there is one.
# Usage: check_trace.sh TRACE PROGRAM
set -euo pipefail
trace=$1
program=$2

# From the program's own start on: what the launchers did before is theirs.
start=$(grep -n -F "execve(\"$program\"" "$trace" | head -1 | cut -d: -f1)
if [ -z "$start" ]; then
    echo "the program's start is not in the trace"
    exit 1
fi
run=$(tail -n +"$start" "$trace")
found=0
stopped() {
    echo "the unit would stop: $*"
    found=1
}
# Each line read is stopped by the setting named.
each() {
    local l
    while IFS= read -r l; do
        if [ -n "$l" ]; then stopped "$l ($1)"; fi
    done
}

# SystemCallFilter=@system-service, then ~@privileged @resources.
declare -A members
group=""
while IFS= read -r line; do
    if [[ $line =~ ^(@[a-z-]+) ]]; then
        group=${BASH_REMATCH[1]}
    elif [[ -n $group && $line =~ ^[[:space:]]+([@a-z0-9_-]+)[[:space:]]*$ ]]; then
        members[$group]+=" ${BASH_REMATCH[1]}"
    fi
done < <(systemd-analyze syscall-filter --no-pager 2>/dev/null)
expand() {
    local m
    for m in ${members[$1]:-}; do
        if [[ $m == @* ]]; then expand "$m"; else echo "$m"; fi
    done
}
[ -n "${members[@system-service]:-}" ] || { echo "no @system-service from systemd-analyze"; exit 1; }
allowed=$(comm -23 <(expand @system-service | sort -u) <( (expand @privileged; expand @resources) | sort -u))
used=$(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' <<<"$run" | sort -u)
each SystemCallFilter < <(comm -23 <(echo "$used") <(echo "$allowed"))

# SystemCallArchitectures=native
each SystemCallArchitectures < <(grep 'runs in 32 bit mode' <<<"$run")
# MemoryDenyWriteExecute: no memory both writable and executable, none
# made executable later.
each "MemoryDenyWriteExecute" < <(grep -E '^[0-9]+ +mmap\(' <<<"$run" | grep 'PROT_WRITE' | grep 'PROT_EXEC')
each "MemoryDenyWriteExecute" < <(grep -E '^[0-9]+ +(pkey_)?mprotect\(' <<<"$run" | grep 'PROT_EXEC')
# LockPersonality: asking is allowed, changing is not.
each "LockPersonality" < <(grep -E '^[0-9]+ +personality\(' <<<"$run" | grep -v 'personality(0xffffffff)')
# RestrictRealtime
each "RestrictRealtime" < <(grep -E '^[0-9]+ +sched_set(scheduler|attr)\(' <<<"$run" | grep -E 'SCHED_(FIFO|RR|DEADLINE)')
# RestrictSUIDSGID
each "RestrictSUIDSGID" < <(grep -E '^[0-9]+ +(f?chmod|fchmodat2?)\(' <<<"$run" | grep -E '[ (]0?[234567][0-7]{3}[,)]')
# RestrictNamespaces
each "RestrictNamespaces" < <(grep -E '^[0-9]+ +(unshare|setns)\(|CLONE_NEW' <<<"$run")
# PrivateNetwork, RestrictAddressFamilies=AF_UNIX
each "RestrictAddressFamilies" < <(grep -E '^[0-9]+ +socket(pair)?\(' <<<"$run" | grep -v 'AF_UNIX')
# ProtectProc=invisible, ProcSubset=pid: its own entries only.
pids=$(sed -nE 's/^([0-9]+) .*/\1/p' <<<"$run" | sort -u | paste -sd'|')
each "ProtectProc, ProcSubset" < <(grep -oE '"/proc/[^"]*"' <<<"$run" | sort -u |
    grep -vE "^\"/proc/(self|thread-self|($pids))(/|\")")
# ProtectKernelLogs, ProtectHostname, ProtectClock
each "ProtectKernelLogs, ProtectHostname, ProtectClock" < <(grep -E '^[0-9]+ +(syslog|sethostname|setdomainname|clock_settime|settimeofday|clock_adjtime|adjtimex)\(|"/dev/kmsg"' <<<"$run")
# RemoveIPC: nothing of System V or POSIX IPC to remove.
each "RemoveIPC" < <(grep -E '^[0-9]+ +(shmget|semget|msgget|mq_open)\(|"/dev/shm/' <<<"$run")
exit $found
