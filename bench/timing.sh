# Shell helpers of the benchmark scripts that time whole processes; sourced,
# not run.

# elapsed CMD... -> microseconds of one run of CMD (bash's EPOCHREALTIME
# around it; its output discarded). A failure of CMD is the caller's: under
# set -e it ends the script.
elapsed() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}

# once CMD... -> the same, a failure timed like a success.
once() { elapsed "$@" || true; }

# median N... -> the median of the numbers.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
