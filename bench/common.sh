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

# `median_seconds PREPARE COMMAND` runs COMMAND (in the current directory,
# through sh) after PREPARE, once to warm up and then $runs times, and prints
# the median wall time in seconds and the mean processor time (user and
# system; "-" without hyperfine).
median_of() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

median_seconds() {
    local prepare=$1 command=$2
    if command -v hyperfine >/dev/null; then
        local json median user system
        json=$(mktemp)
        hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" --export-json "$json" "$command" \
            >/dev/null 2>&1
        median=$(grep -o '"median": *[0-9.eE+-]*' "$json" | head -n 1 | sed 's/.*: *//')
        user=$(grep -o '"user": *[0-9.eE+-]*' "$json" | head -n 1 | sed 's/.*: *//')
        system=$(grep -o '"system": *[0-9.eE+-]*' "$json" | head -n 1 | sed 's/.*: *//')
        rm -f "$json"
        awk -v m="$median" -v u="$user" -v s="$system" 'BEGIN { printf "%.3f %.3f\n", m, u + s }'
        return
    fi
    local i start end
    for ((i = 0; i <= runs; i++)); do
        sh -c "$prepare"
        start=$(date +%s%N)
        sh -c "$command" >/dev/null 2>&1
        end=$(date +%s%N)
        [ "$i" -eq 0 ] || awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", (e - s) / 1e9 }'
    done | median_of | sed 's/$/ -/'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

at_most() {
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'
}
