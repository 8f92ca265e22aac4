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
      className={`flex h-9 cursor-pointer items-center justify-between gap-3 text-[12.5px] text-ink-soft ${disabled ? "opacity-50" : ""}`}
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
        className={`relative h-[18px] w-8 shrink-0 rounded-full transition-colors duration-[250ms] ease-[cubic-bezier(0.22,1,0.36,1)] disabled:pointer-events-none ${
          checked ? "bg-bamboo" : "bg-paper-deep/50"
        }`}
      >
        <span
          className={`absolute top-0.5 left-0.5 size-3.5 rounded-full bg-white shadow-[0_1px_2px_var(--color-shadow-deep)] transition-transform duration-[250ms] ease-[cubic-bezier(0.22,1,0.36,1)] ${
            checked ? "translate-x-3.5" : ""
          }`}
        />
      </button>
    </label>
  );
}
