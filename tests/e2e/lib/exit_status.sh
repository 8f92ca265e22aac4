#!/bin/sh
# Started by WebKitWebDriver in place of the application: runs it and
# writes its exit status (128 + N for signal N) to $QP_EXIT_STATUS, which
# the driver, its parent, never reports.
"$QP_WRAPPED_APP" "$@"
echo $? >"$QP_EXIT_STATUS.part" && mv "$QP_EXIT_STATUS.part" "$QP_EXIT_STATUS"
