// The side panels that slide in from the right. Their modules come with the
// settings and About pieces of the application: each registers its loader in
// `panelModules`, and the slot loads it the first time the panel opens.
import { useEffect, useState, type ComponentType } from "react";
import type { AppConfig } from "../app/config";
import { CloseIcon, showErrorToast } from "../ui";

export type PanelKind = "settings" | "about";

export interface SettingsPanelProps {
  config: AppConfig;
  /** Takes the whole changed record. */
  onChange: (next: AppConfig) => void;
  onChooseDataDir: () => void;
  onClose: () => void;
}

export interface AboutPanelProps {
  onClose: () => void;
}

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

export const panelModules: {
  settings?: Loader<SettingsPanelProps>;
  about?: Loader<AboutPanelProps>;
} = {};

export const PANEL_WIDTH = 360;
const PANEL_EXIT_MS = 320;

const loaded: { settings?: ComponentType<SettingsPanelProps>; about?: ComponentType<AboutPanelProps> } = {};

function load(kind: PanelKind): Promise<ComponentType<never>> {
  const known = loaded[kind];
  if (known) return Promise.resolve(known as ComponentType<never>);
  const loader = panelModules[kind] as Loader<never> | undefined;
  if (!loader) return Promise.reject(new Error(`${kind} panel is not available`));
  return loader().then((m) => {
    (loaded as Record<PanelKind, unknown>)[kind] = m.default;
    return m.default;
  });
}

/**
 * Mounts the open panel, slides it in on the next frame and keeps it for its
 * exit after it closes. A panel whose code cannot load is reported and closed.
 */
export function usePanelSlot(open: PanelKind | null, onFailed: (kind: PanelKind) => void) {
  const [mounted, setMounted] = useState<{ kind: PanelKind; component: ComponentType<never> } | null>(null);
  const [visible, setVisible] = useState(false);

  useEffect(() => {
    if (!open) {
      setVisible(false);
      const timer = setTimeout(() => setMounted(null), PANEL_EXIT_MS);
      return () => clearTimeout(timer);
    }
    let alive = true;
    let frame = 0;
    load(open).then(
      (component) => {
        if (!alive) return;
        setMounted({ kind: open, component });
        frame = requestAnimationFrame(() => alive && setVisible(true));
      },
      (e) => {
        if (!alive) return;
        showErrorToast(e);
        onFailed(open);
      },
    );
    return () => {
      alive = false;
      cancelAnimationFrame(frame);
    };
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  return { mounted, visible };
}

/** The head of a side panel: its title and the button that closes it. */
export function PanelHead({
  title,
  closeLabel,
  onClose,
  closeTestId,
}: {
  title: string;
  closeLabel: string;
  onClose: () => void;
  closeTestId: string;
}) {
  return (
    <div className="flex h-11 shrink-0 items-center justify-between border-b border-paper-deep/40 px-4">
      <h2 className="text-[13px] font-medium text-ink">{title}</h2>
      <button
        type="button"
        data-testid={closeTestId}
        title={closeLabel}
        aria-label={closeLabel}
        onClick={onClose}
        className="flex h-7 w-7 items-center justify-center rounded-md text-ink-faint hover:bg-paper-warm hover:text-ink-soft"
      >
        <CloseIcon size={13} />
      </button>
    </div>
  );
}
