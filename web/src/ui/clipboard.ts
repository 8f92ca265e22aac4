import { invoke } from "../bridge";

// The native clipboard, through the framework's clipboard plugin. Kept here
// until the bridge module carries its own wrappers.
export function writeClipboardText(text: string): Promise<void> {
  return invoke<void>("plugin:clipboard-manager|write_text", { text });
}

export async function readClipboardText(): Promise<string> {
  const text = await invoke<unknown>("plugin:clipboard-manager|read_text");
  return typeof text === "string" ? text : "";
}
