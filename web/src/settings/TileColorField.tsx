import { useState } from "react";
import { SmallButton } from "./SmallButton";
import { useT } from "../i18n";
import { DEFAULT_TILE_COLOR, normalizeTileColor } from "../ui";

/** Three or six hex digits, with or without "#": what the tile colour accepts. */
export function isTileColorText(text: string): boolean {
  return /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(text.trim());
}

export interface TileColorFieldProps {
  value: string | undefined;
  onChange: (color: string) => void;
}

/**
 * The custom tile colour: a picker and a text field. While the text field
 * has the focus it shows what is being typed, whatever the stored record
 * says meanwhile; only a text that is a colour is handed on, so a half-typed
 * or mistyped one never replaces the colour in use.
 */
export function TileColorField({ value, onChange }: TileColorFieldProps) {
  const t = useT();
  const [draft, setDraft] = useState<string | null>(null);
  const stored = value ?? "";
  return (
    <div className="flex items-center gap-2" data-testid="tile-color-field">
      <input
        type="color"
        data-testid="tile-color-picker"
        value={normalizeTileColor(stored)}
        onChange={(e) => onChange(e.target.value)}
        className="h-7 w-9 shrink-0 cursor-pointer rounded border border-paper-deep/60 bg-transparent p-0.5"
      />
      <input
        type="text"
        data-testid="tile-color-text"
        value={draft ?? stored}
        spellCheck={false}
        placeholder={DEFAULT_TILE_COLOR}
        onFocus={() => setDraft(stored)}
        onBlur={() => setDraft(null)}
        onChange={(e) => {
          const text = e.target.value;
          setDraft(text);
          if (isTileColorText(text)) onChange(text.trim());
        }}
        className="h-7 min-w-0 flex-1 rounded-md border border-paper-deep/60 px-2 font-mono text-[12px] text-ink-soft"
      />
      <SmallButton
        testId="tile-color-default"
        onClick={() => {
          setDraft((d) => (d === null ? null : DEFAULT_TILE_COLOR));
          onChange(DEFAULT_TILE_COLOR);
        }}
      >
        {t("common.default", "默认")}
      </SmallButton>
    </div>
  );
}
