import { useState } from "react";
import { SmallButton } from "./SmallButton";
import { useT } from "../i18n";
import { copyBackgroundImage, IMAGE_FILTER, openFileDialog } from "../notes/api";

/** Page storage: the file name of the picture last chosen, shown in place of its stored copy's name. */
export const BACKGROUND_NAME_KEY = "backgroundImageName";

/** The last segment of a path, after its last "/" or "\". */
export function lastSegment(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

function storedName(): string | null {
  try {
    return localStorage.getItem(BACKGROUND_NAME_KEY);
  } catch {
    return null;
  }
}

function rememberName(name: string | null): void {
  try {
    if (name === null) localStorage.removeItem(BACKGROUND_NAME_KEY);
    else localStorage.setItem(BACKGROUND_NAME_KEY, name);
  } catch {
    // Without page storage the stored copy's own name is shown.
  }
}

export interface BackgroundRowProps {
  path: string | undefined;
  onChange: (path: string) => void;
}

/** Chooses a picture (copied into the data directory natively) or clears it. */
export function BackgroundRow({ path, onChange }: BackgroundRowProps) {
  const t = useT();
  // Raised so that a name written to page storage shows at once.
  const [, setNamed] = useState(0);
  const set = (path ?? "") !== "";
  const name = set ? storedName() || lastSegment(path!) : t("settings.background.default", "默认背景");

  const choose = async () => {
    try {
      const source = await openFileDialog([IMAGE_FILTER]);
      if (typeof source !== "string" || source === "") return;
      const shownName = lastSegment(source);
      const copy = await copyBackgroundImage(source);
      rememberName(shownName);
      setNamed((n) => n + 1);
      onChange(copy);
    } catch (e) {
      // A cancelled or failed choice changes nothing.
      console.error("failed to choose a background picture", e);
    }
  };

  return (
    <div className="flex items-center gap-2">
      <span
        data-testid="background-name"
        className="min-w-0 flex-1 truncate rounded-md bg-paper-warm/50 px-2 py-1 font-mono text-[11.5px] text-ink-faint"
        title={name}
      >
        {name}
      </span>
      <SmallButton testId="background-choose" onClick={() => void choose()}>
        {t("settings.background.choose", "选择")}
      </SmallButton>
      {set && (
        <SmallButton
          testId="background-clear"
          onClick={() => {
            rememberName(null);
            onChange("");
          }}
        >
          {t("settings.background.clear", "清除背景图片")}
        </SmallButton>
      )}
    </div>
  );
}
