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

# fresh OUT CMD... -> microseconds of one run of CMD, OUT removed first.
fresh() {
  rm -f "$1"
  shift
  once "$@"
}

# ratio_of X Y -> X / Y to four decimals.
ratio_of() { awk -v x="$1" -v y="$2" 'BEGIN {printf "%.4f", x / y}'; }

# paired_row NAME DIGITS PAIRS OUT A... -- B...: A and B in turn (A B A B),
# each writing OUT afresh, once unpaired and then PAIRS times; one Markdown
# row: NAME, the median ms of each, and the median of the pair ratios A / B
# to DIGITS decimals with their minimum and maximum. The median of the pair
# ratios moves less than a ratio of two medians when the machine's speed
# drifts.
paired_row() {
  local name=$1 digits=$2 pairs=$3 out=$4
  shift 4
  local -a first=() second=() a=() b=() r=()
  while [ "$1" != -- ]; do first+=("$1"); shift; done
  shift
  second=("$@")
  fresh "$out" "${first[@]}" >/dev/null
  fresh "$out" "${second[@]}" >/dev/null
  local i ta tb
  for ((i = 0; i < pairs; i++)); do
    ta=$(fresh "$out" "${first[@]}")
    tb=$(fresh "$out" "${second[@]}")
    a+=("$ta") b+=("$tb") r+=("$(ratio_of "$ta" "$tb")")
  done
  rm -f "$out"
  local lo hi
  lo=$(printf '%s\n' "${r[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${r[@]}" | sort -g | tail -1)
  printf "| %s | %.1f | %.1f | %.${digits}f (%.2f-%.2f) |\n" "$name" \
    "$(awk -v v="$(median "${a[@]}")" 'BEGIN {print v / 1000}')" \
    "$(awk -v v="$(median "${b[@]}")" 'BEGIN {print v / 1000}')" \
    "$(median "${r[@]}")" "$lo" "$hi"
}
