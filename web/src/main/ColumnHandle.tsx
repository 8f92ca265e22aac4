import type { ReactNode } from "react";
import { startColumnDrag } from "./hooks";

/** A vertical edge that the pointer drags sideways: the splitter, the sidebar's edge. */
export function ColumnHandle({
  testId,
  className,
  onStart,
  onMove,
  onEnd,
  children,
}: {
  testId: string;
  className: string;
  /** Called when the drag starts; answers false to refuse it. */
  onStart?: () => boolean | void;
  onMove: (clientX: number) => void;
  onEnd?: () => void;
  children?: ReactNode;
}) {
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      data-testid={testId}
      onMouseDown={(e) => {
        e.preventDefault();
        if (onStart?.() === false) return;
        startColumnDrag(onMove, onEnd);
      }}
      className={className}
    >
      {children}
    </div>
  );
}
