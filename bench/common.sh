# Helpers shared by the benchmark scripts (sourced, not run).

# Runs a command with its output kept back; shows the output only if it fails.
quietly() {
    local log
    log=$(mktemp)
    "$@" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; return 1; }
    rm -f "$log"
}

# Deleting files slows down creating files for a while on some file systems:
# ext4 without a journal passes over every inode freed in the last minute
# (longer while its inode table is not yet written back) before it hands out
# a new one, and a batch of thousands of modules then pays for each of them.
# So nothing is deleted while measuring: what an earlier run left is deleted
# first (and the time noted in STAMP), and the measuring waits until those
# inodes are no longer recent.
#     wait_out_deletions STAMP
wait_out_deletions() {
    [ -f "$1" ] || return 0
    sync
    local wait_s=$(($(cat "$1") + 65 - $(date +%s)))
    if [ "$wait_s" -gt 0 ]; then
        echo "waiting ${wait_s}s for files deleted a moment ago to stop slowing down file creation" >&2
        sleep "$wait_s"
    fi
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

at_most() {
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'
}
