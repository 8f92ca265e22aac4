import { useEffect, useRef } from "react";
import { listen } from "../bridge";

/** Listens to a native event while the component is shown; the latest handler runs. */
export function useBridgeEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let stopped = false;
    let stop: (() => void) | null = null;
    listen<T>(event, (e) => latest.current(e.payload))
      .then((unlisten) => {
        if (stopped) unlisten();
        else stop = unlisten;
      })
      .catch(() => {});
    return () => {
      stopped = true;
      stop?.();
    };
  }, [event]);
}
