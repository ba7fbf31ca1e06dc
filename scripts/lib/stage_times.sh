# Sourced by the scripts that .ci/run calls. Each stage, once over, adds a line of tab-separated
# name, seconds and note ("failed" for the stage a failing script stopped in) to the file
# $VORN_STAGE_TIMES names; without it nothing is written.
vorn_stage=""
vorn_stage_start=$SECONDS

vorn_stage_end() {
  if [ -n "$vorn_stage" ] && [ -n "${VORN_STAGE_TIMES:-}" ]; then
    printf '%s\t%d\t%s\n' "$vorn_stage" $((SECONDS - vorn_stage_start)) "${1:-}" >>"$VORN_STAGE_TIMES"
  fi
  vorn_stage=""
}

# Ends the stage under way, if any, and starts the stage named $1.
vorn_stage_begin() {
  vorn_stage_end
  vorn_stage="$1"
  vorn_stage_start=$SECONDS
}

trap 'if [ $? -eq 0 ]; then vorn_stage_end; else vorn_stage_end failed; fi' EXIT
