import { useEffect, useLayoutEffect, useRef, useState } from "react";

export interface SegmentedOption<V extends string = string> {
  value: V;
  label: string;
}

export interface SegmentedControlProps<V extends string = string> {
  options: readonly SegmentedOption<V>[];
  /** The selected value; a value matching no option selects nothing. */
  value: V | undefined;
  /** Called with the chosen value, also when it is already selected. */
  onChange: (value: V) => void;
  className?: string;
  /** Classes of every button; the default gives them a 28 px height. */
  buttonClassName?: string;
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const SLIDE =
  "left 0.25s cubic-bezier(0.22,1,0.36,1), top 0.25s cubic-bezier(0.22,1,0.36,1), width 0.25s cubic-bezier(0.22,1,0.36,1), height 0.25s cubic-bezier(0.22,1,0.36,1)";

export function SegmentedControl<V extends string = string>({
  options,
  value,
  onChange,
  className = "",
  buttonClassName = "h-7",
}: SegmentedControlProps<V>) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const [box, setBox] = useState<Box | null>(null);
  const [sliding, setSliding] = useState(false);
  const index = options.findIndex((o) => o.value === value);

  useLayoutEffect(() => {
    const el = index >= 0 ? buttons.current[index] : null;
    setBox(el ? { left: el.offsetLeft, top: el.offsetTop, width: el.offsetWidth, height: el.offsetHeight } : null);
  }, [index, options.length]);

  // The first placement must not slide in from nowhere.
  useEffect(() => {
    const frame = requestAnimationFrame(() => setSliding(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <div
      role="radiogroup"
      className={`relative flex gap-1 rounded-lg border border-paper-deep/30 bg-paper-warm/60 p-[2px] ${className}`}
    >
      {box && (
        <span
          aria-hidden="true"
          data-segment-highlight
          className="sliding-highlight absolute rounded-md bg-cloud shadow-[0_1px_2px_var(--color-shadow-deep)]"
          style={{ ...box, transition: sliding ? SLIDE : "none" }}
        />
      )}
      {options.map((o, i) => (
        <button
          key={o.value}
          ref={(el) => {
            buttons.current[i] = el;
          }}
          type="button"
          role="radio"
          aria-checked={i === index}
          onClick={() => onChange(o.value)}
          className={`relative z-[1] flex-1 px-2 text-[11px] transition-colors duration-200 ${
            i === index ? "font-medium text-bamboo" : "text-ink-ghost hover:text-ink-faint"
          } ${buttonClassName}`}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
