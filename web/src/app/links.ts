// Our own web addresses, opened in the system browser through the opener.
export const REPOSITORY_URL = "https://github.com/tamsel-quirepad/tamsel-quirepad";
export const ISSUES_URL = `${REPOSITORY_URL}/issues`;
export const LICENSE_URL = `${REPOSITORY_URL}/blob/main/LICENSE`;
export const MIRROR_CHYAN_URL = "https://mirrorchyan.com/";
export const STORE_URL = "https://apps.microsoft.com/search?query=Tamsel%20Quirepad";
export const profileUrl = (account: string) => `https://github.com/${encodeURIComponent(account)}`;

/** Only web pages leave the page: anything but http and https is refused. */
export function isWebAddress(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "http:" || u.protocol === "https:";
  } catch {
    return false;
  }
}
