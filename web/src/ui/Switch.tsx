/** A labelled on/off switch, one row of a panel. */
export function Switch({
  label,
  checked,
  disabled,
  onChange,
  testId,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (next: boolean) => void;
  testId?: string;
}) {
  return (
    <label
      className={`flex items-center justify-between gap-3 py-1.5 text-[12.5px] text-ink-soft ${disabled ? "opacity-50" : ""}`}
    >
      <span>{label}</span>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        data-testid={testId}
        disabled={disabled}
        onClick={() => onChange(!checked)}
        className={`relative h-5 w-9 shrink-0 rounded-full transition-colors duration-200 disabled:pointer-events-none ${
          checked ? "bg-bamboo" : "bg-paper-deep"
        }`}
      >
        <span
          className={`absolute top-0.5 left-0.5 h-4 w-4 rounded-full bg-cloud shadow-[0_1px_2px_var(--color-shadow-deep)] transition-transform duration-200 ${
            checked ? "translate-x-4" : ""
          }`}
        />
      </button>
    </label>
  );
}
