// The contributor accounts the About panel lists. Their pictures are drawn
// here from the name, so the panel never reaches the network for them.
export const CONTRIBUTORS: readonly string[] = ["tamsel-quirepad", "quirepad-docs", "quirepad-i18n"];

/** A round picture with the account's initial, in a colour of its own. */
export function avatarDataUrl(account: string): string {
  let hash = 0;
  for (const c of account) hash = (hash * 31 + c.codePointAt(0)!) >>> 0;
  const hue = hash % 360;
  const initial = (account.match(/[A-Za-z0-9]/)?.[0] ?? "?").toUpperCase();
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">` +
    `<circle cx="24" cy="24" r="24" fill="hsl(${hue} 38% 46%)"/>` +
    `<text x="24" y="31" font-family="sans-serif" font-size="22" font-weight="600" fill="#fff" text-anchor="middle">${initial}</text>` +
    `</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
