// The About button turns into an update button while the updater knows of a
// newer release; one found while the window is open is announced with text.
import { useCallback, useEffect, useRef, useState } from "react";
import { updateStatus, type UpdateState } from "../notes/api";
import { useBridgeEvent } from "../notes/events";

export const UPDATE_TEXT_MS = 30_000;

export interface UpdateIndicator {
  pending: boolean;
  showText: boolean;
}

export interface IndicatorState extends UpdateIndicator {
  seen: boolean;
}

/** The indicator after one more updater state. */
export function nextIndicator(prev: IndicatorState, state: UpdateState | null | undefined): IndicatorState {
  const has = !!state?.latestVersion;
  if (!prev.seen) return { seen: true, pending: has, showText: false };
  if (!has) return { seen: true, pending: false, showText: false };
  return { seen: true, pending: true, showText: prev.pending ? prev.showText : true };
}

const STATE_EVENTS = ["update://checking", "update://checked", "update://download-finished", "update://install-finished"];

export function useUpdateIndicator(): UpdateIndicator & { hideText: () => void } {
  const [indicator, setIndicator] = useState<IndicatorState>({ seen: false, pending: false, showText: false });
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const take = useCallback((state: UpdateState | null | undefined) => {
    setIndicator((prev) => nextIndicator(prev, state));
  }, []);
  const refresh = useCallback(
    (what: string) => {
      updateStatus().then(take, (e) => console.error(what, e));
    },
    [take],
  );

  useEffect(() => {
    refresh("failed to load update status");
  }, [refresh]);

  useEffect(() => {
    clearTimeout(timer.current);
    if (indicator.showText) {
      timer.current = setTimeout(() => setIndicator((p) => ({ ...p, showText: false })), UPDATE_TEXT_MS);
    }
    return () => clearTimeout(timer.current);
  }, [indicator.showText]);

  useBridgeEvent<UpdateState>(STATE_EVENTS[0], take);
  useBridgeEvent<UpdateState>(STATE_EVENTS[1], take);
  useBridgeEvent<UpdateState>(STATE_EVENTS[2], take);
  useBridgeEvent<UpdateState>(STATE_EVENTS[3], take);
  useBridgeEvent("update://error", () => refresh("failed to refresh update status after error event"));
  useBridgeEvent("update://auto-check-error", (payload) => {
    console.error("automatic update check failed", payload);
    refresh("failed to refresh update status after automatic check error");
  });

  const hideText = useCallback(() => setIndicator((p) => ({ ...p, showText: false })), []);
  return { pending: indicator.pending, showText: indicator.showText, hideText };
}
