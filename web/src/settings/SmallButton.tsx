import type { ReactNode } from "react";

/** The panel's small framed button. */
export function SmallButton({
  onClick,
  testId,
  children,
}: {
  onClick: () => void;
  testId: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={onClick}
      className="h-7 shrink-0 rounded-md border border-paper-deep/60 px-2.5 text-[11.5px] text-ink-soft transition-colors hover:bg-paper-warm"
    >
      {children}
    </button>
  );
}
