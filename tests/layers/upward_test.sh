#!/usr/bin/env bash
# The layer check refuses the upward includes planted in tests/layers/upward
# (a record header including a service, a low family including a higher one,
# the task tool server including the backend's routes), names each, and
# reports nothing else.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$("$here/../../scripts/check-layers" "$here/upward")
rc=$?
expected="src/db/models/planted.h:4: includes services/attempts/container/container_service.h: db may not include services
src/services/files/walker/planted.cpp:2: includes services/attempts/...: the files family may not include the attempts family
src/task_tool_server/planted.cpp:2: includes server/routes/task_attempts/requests.h: task_tool_server may not include server"
if [ "$rc" -eq 0 ]; then echo "check-layers passed a tree with upward includes"; exit 1; fi
if [ "$(printf '%s\n' "$out" | sort)" != "$(printf '%s\n' "$expected" | sort)" ]; then
  printf 'check-layers reported:\n%s\nexpected:\n%s\n' "$out" "$expected"
  exit 1
fi
echo "refused: $(printf '%s\n' "$out" | wc -l) upward includes"
