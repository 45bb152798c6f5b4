# shellcheck shell=bash
# Progress lines for the scripts: source it, then
#
#   step TITLE COMMAND...         says "== TITLE", runs COMMAND with its output as it comes
#                                 (every 20 seconds, $KALVOSH_PROGRESS_EVERY, a line between its
#                                 lines says that it goes on), and says how long it took
#   quiet_step TITLE COMMAND...   the same with COMMAND's output kept in a log
#                                 ($KALVOSH_LOG_DIR, build/logs by default; its path is left in
#                                 $quiet_log): every 20 seconds ($KALVOSH_PROGRESS_EVERY) a line
#                                 says that it goes on, with the log's last progress line and
#                                 the step's name ($KALVOSH_STEP) when steps run side by side; on
#                                 failure the log's end is shown
#
# Both return COMMAND's exit status; under `set -e` a failure ends the script.
#
#   build_jobs                    the -j option for a build: none under a make jobserver
#                                 (scripts/test.sh runs its steps from one make, and the builds'
#                                 own makes then take their jobs from its slots), -j<cores>
#                                 otherwise

kalvosh_elapsed() {
  local seconds=$1
  if [ "$seconds" -ge 60 ]; then
    printf '%dm %02ds' $((seconds / 60)) $((seconds % 60))
  else
    printf '%ds' "$seconds"
  fi
}

step() {
  local title=$1
  shift
  echo "== $title"
  local start=$SECONDS status=0 every=${KALVOSH_PROGRESS_EVERY:-20}
  # The lines that say it goes on come from a process beside the command, which keeps the
  # terminal, its input and its signals; that process ends with the step, or, when the script
  # is stopped (Ctrl+C), at the end of the period that it is waiting out.
  local script=$$
  (
    waited=0
    while sleep "$every" >/dev/null 2>&1 && kill -0 "$script" 2>/dev/null; do
      waited=$((waited + every))
      echo "   ... $title: $(kalvosh_elapsed "$waited")"
    done
  ) &
  local heartbeat=$!
  "$@" || status=$?
  kill "$heartbeat" 2>/dev/null || true
  wait "$heartbeat" 2>/dev/null || true
  if [ "$status" -eq 0 ]; then
    echo "== $title: done in $(kalvosh_elapsed $((SECONDS - start)))"
  else
    echo "== $title: FAILED after $(kalvosh_elapsed $((SECONDS - start))) (exit status $status)"
  fi
  return "$status"
}

quiet_step() {
  local title=$1
  shift
  local dir=${KALVOSH_LOG_DIR:-build/logs}
  mkdir -p "$dir"
  local log every=${KALVOSH_PROGRESS_EVERY:-20}
  log="$dir/$(echo "$title" | tr -c 'A-Za-z0-9\n' '-' | tr -s '-' | sed 's/-$//' | cut -c1-100).log"
  quiet_log=$log
  echo "== $title"
  local start=$SECONDS next=$every status=0
  "$@" >"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $((SECONDS - start)) -ge "$next" ] && kill -0 "$pid" 2>/dev/null; then
      # The newest line that says how far it is: a build's "[ 42%] ...", or any last line.
      local last
      last=$(grep -E '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' "$log" | tail -n 1 | cut -c1-90 || true)
      [ -n "$last" ] || last=$(tail -n 1 "$log" | sed -E 's/^ *\.\.\.[^:]*: //' | cut -c1-90)
      echo "   ...${KALVOSH_STEP:+ $KALVOSH_STEP} $(kalvosh_elapsed $((SECONDS - start)))${last:+: $last}"
      next=$((next + every))
    fi
  done
  wait "$pid" || status=$?
  if [ "$status" -eq 0 ]; then
    echo "== $title: done in $(kalvosh_elapsed $((SECONDS - start)))"
  else
    tail -n 40 "$log"
    echo "== $title: FAILED after $(kalvosh_elapsed $((SECONDS - start))) (exit status $status;" \
      "whole output: $log)"
  fi
  return "$status"
}

build_jobs() {
  if [[ " ${MAKEFLAGS:-} " =~ \ --jobserver-(auth|fds)= ]]; then
    return
  fi
  echo "-j$(nproc)"
}
