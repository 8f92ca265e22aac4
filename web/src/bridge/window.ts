// The current window's operations, through the framework's window commands.
// Positions and sizes are physical pixels (logical × scaleFactor()).

import { invoke, listen, type UnlistenFn } from "./index";

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export type ResizeDirection =
  | "East"
  | "North"
  | "NorthEast"
  | "NorthWest"
  | "South"
  | "SouthEast"
  | "SouthWest"
  | "West";

const call = <T = void>(command: string, args?: Record<string, unknown>) =>
  invoke<T>(`plugin:window|${command}`, args);

export const showWindow = () => call("show");
export const hideWindow = () => call("hide");
// The native side decides whether closing hides the window or ends the app.
export const closeWindow = () => call("close");
export const minimizeWindow = () => call("minimize");
export const toggleMaximizeWindow = () => call("toggle_maximize");
export const isWindowMaximized = () => call<boolean>("is_maximized");
export const isWindowVisible = () => call<boolean>("is_visible");
export const setWindowFocus = () => call("set_focus");
export const setAlwaysOnTop = (value: boolean) => call("set_always_on_top", { value });
export const startDragging = () => call("start_dragging");
export const startResizeDragging = (direction: ResizeDirection) => call("start_resize_dragging", { direction });
export const outerPosition = () => call<PhysicalPosition>("outer_position");
export const innerSize = () => call<PhysicalSize>("inner_size");
export const setPosition = (p: PhysicalPosition) => call("set_position", { x: p.x, y: p.y });
export const setSize = (s: PhysicalSize) => call("set_size", { width: s.width, height: s.height });
export const scaleFactor = () => call<number>("scale_factor");

/** The window system's times (ms) of the view's latest pointer press and of the last key press before it. */
export interface KeysBeforePress {
  press: number;
  key: number | null;
}
export const keysBeforePress = () => call<KeysBeforePress>("keys_before_press");

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: PhysicalPosition }
  | { type: "over"; position: PhysicalPosition }
  | { type: "drop"; paths: string[]; position: PhysicalPosition }
  | { type: "leave" };

/** Files dragged onto this window from outside the application. */
export function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return listen<DragDropEvent>("window://drag-drop", (e) => handler(e.payload));
}

/** This window's new inner size, each time it changes. */
export function onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
  return listen<PhysicalSize>("window://resized", (e) => handler(e.payload));
}
