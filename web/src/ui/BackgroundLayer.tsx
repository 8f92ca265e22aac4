import { useState, type CSSProperties } from "react";
import type { AppConfig } from "../app/config";
import { convertFileSrc } from "../bridge";

export type BackgroundFit = "cover" | "contain" | "repeat";

export interface BackgroundSettings {
  path: string;
  fit: BackgroundFit;
  dim: number;
  blur: number;
  scale: number;
  positionX: number;
  positionY: number;
}

function num(value: unknown, fallback: number, lo: number, hi: number): number {
  const n = typeof value === "number" && Number.isFinite(value) ? value : fallback;
  return Math.min(Math.max(n, lo), hi);
}

/** The configuration's background values, defaulted and clamped to their ranges. */
export function backgroundSettings(config: AppConfig | null | undefined): BackgroundSettings {
  const c = config ?? {};
  const fit = c.backgroundFit === "contain" || c.backgroundFit === "repeat" ? c.backgroundFit : "cover";
  return {
    path: (c.backgroundImagePath ?? "").trim(),
    fit,
    dim: num(c.backgroundDim, 0.25, 0, 1),
    blur: num(c.backgroundBlur, 0, 0, 20),
    scale: num(c.backgroundScale, 1, 0.5, 2),
    positionX: num(c.backgroundPositionX, 50, 0, 100),
    positionY: num(c.backgroundPositionY, 50, 0, 100),
  };
}

/** Position, blur (only above 0) and scale about the same point. */
export function backgroundPictureStyle(s: BackgroundSettings): CSSProperties {
  const at = `${s.positionX}% ${s.positionY}%`;
  return {
    ...(s.blur > 0 ? { filter: `blur(${s.blur}px)` } : {}),
    transform: `scale(${s.scale})`,
    transformOrigin: at,
  };
}

/** The main window's background picture with its dim layer; the first child of the frame. */
export function BackgroundLayer({ config }: { config: AppConfig | null | undefined }) {
  const s = backgroundSettings(config);
  const [failed, setFailed] = useState<string | null>(null);
  if (!s.path) return null;
  let src: string;
  try {
    src = convertFileSrc(s.path);
  } catch {
    return null;
  }
  const common = backgroundPictureStyle(s);
  const at = `${s.positionX}% ${s.positionY}%`;
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 z-0 overflow-hidden">
      {failed !== src &&
        (s.fit === "repeat" ? (
          <div
            className="absolute inset-0"
            style={{
              ...common,
              backgroundImage: `url("${src.replace(/"/g, "%22")}")`,
              backgroundRepeat: "repeat",
              backgroundSize: "auto",
              backgroundPosition: at,
            }}
          />
        ) : (
          <img
            src={src}
            alt=""
            draggable={false}
            onError={() => setFailed(src)}
            className="absolute inset-0 h-full w-full"
            style={{ ...common, objectFit: s.fit === "contain" ? "contain" : "cover", objectPosition: at }}
          />
        ))}
      <div className="absolute inset-0 bg-cloud" style={{ opacity: s.dim }} />
    </div>
  );
}
