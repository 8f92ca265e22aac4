import { CloseIcon, SearchIcon } from "./icons";

export interface SearchFieldProps {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  /** Label and tooltip of the button that empties the field. */
  clearLabel: string;
  testId?: string;
  clearTestId?: string;
  /** Size and frame of the box. */
  className?: string;
  textClassName?: string;
  iconSize?: number;
}

/** A search box with its magnifier and, while it holds text, a button that empties it. */
export function SearchField({
  value,
  onChange,
  placeholder,
  clearLabel,
  testId,
  clearTestId,
  className = "",
  textClassName = "text-[12.5px]",
  iconSize = 13,
}: SearchFieldProps) {
  return (
    <div className={`flex items-center bg-paper-warm/60 ${className}`}>
      <SearchIcon size={iconSize} className="shrink-0 text-ink-faint" />
      <input
        data-testid={testId}
        value={value}
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
        placeholder={placeholder}
        className={`min-w-0 flex-1 text-ink-soft ${textClassName}`}
      />
      {value !== "" && (
        <button
          type="button"
          data-testid={clearTestId}
          title={clearLabel}
          aria-label={clearLabel}
          onClick={() => onChange("")}
          className="shrink-0 text-ink-ghost transition-colors hover:text-ink-soft"
        >
          <CloseIcon size={iconSize - 1} />
        </button>
      )}
    </div>
  );
}
