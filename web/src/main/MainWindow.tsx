import { useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import { CONFIG_CHANGED, type AppConfig } from "../app/config";
import { keysArrived, type DragDropEvent } from "../bridge";
import { keepInAddress } from "../app/restart";
import { useT } from "../i18n";
import { BackgroundLayer, showErrorToast, showToast } from "../ui";
import * as api from "../notes/api";
import { Editor } from "./Editor";
import { ColumnHandle } from "./ColumnHandle";
import { useBridgeEvent } from "../notes/events";
import { useMainState, useWindowWidth } from "./hooks";
import { IMAGE_PATH, imageLinesText, insertImageLinks } from "../notes/imageHook";
import { PANEL_WIDTH, usePanelSlot, type AboutPanelProps, type PanelKind, type SettingsPanelProps } from "./panels";
import { Sidebar } from "./Sidebar";
import { EXTERNAL_FILE_PATH } from "../notes/model";
import { MainStore } from "./store";
import { TitleBar } from "./TitleBar";
import { TypedKeys } from "./typedKeys";
import { useUpdateIndicator } from "./updateIndicator";

const SIDEBAR_MIN = 180;
const SIDEBAR_MAX = 500;
const NARROW_BELOW = 1080;

/** The main window: title bar, notes sidebar, editor and the side panels. */
export function MainWindow() {
  const t = useT();
  const [typed] = useState(() => new TypedKeys());
  const [store] = useState(() => new MainStore({ typedBeforePress: () => typed.typedBeforePress() }));
  const state = useMainState(store);
  const [sidebarWidth, setSidebarWidth] = useState(280);
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [resizing, setResizing] = useState(false);
  const [panel, setPanel] = useState<PanelKind | null>(null);
  const textArea = useRef<HTMLTextAreaElement | null>(null);
  const sidebarBox = useRef<HTMLDivElement | null>(null);
  const narrow = useWindowWidth() < NARROW_BELOW;
  const update = useUpdateIndicator();
  const slot = usePanelSlot(panel, (failed) => setPanel((p) => (p === failed ? null : p)));

  useEffect(() => {
    store.resume();
    void store.firstLoad();
    return () => store.dispose();
  }, [store]);

  // A page the engine loads again opens the note it showed.
  const shownNote = state.externalOpen ? null : state.selectedId;
  useEffect(() => keepInAddress({ noteId: shownNote }), [shownNote]);

  useBridgeEvent("notes-changed", () => void store.onNotesChanged());
  useBridgeEvent<AppConfig>(CONFIG_CHANGED, (config) => store.takeAnnouncedConfig(config));
  useBridgeEvent<string>("open-note", (id) => {
    if (typeof id === "string" && id) void store.openNote(id);
  });
  useBridgeEvent<{ requestId?: string; keysGiven?: unknown }>("update://prepare-install", (p) => {
    if (p && typeof p.requestId === "string") {
      const id = p.requestId;
      void keysArrived(p.keysGiven).then(() => store.prepareInstall(id));
    }
  });
  useBridgeEvent<string>("tile-window-closed", (id) => store.setPinned(id, false));
  useBridgeEvent<string>("tile-window-unpinned", (id) => store.setPinned(id, false));
  useBridgeEvent("open-about-panel", () => {
    update.hideText();
    setPanel("about");
  });
  useBridgeEvent<string>("shortcut-register-failed", (message) => showToast(String(message), "warning"));
  useBridgeEvent<string>("open-external-file", (path) => {
    if (typeof path === "string" && path) void store.openExternal(path);
  });
  useBridgeEvent<DragDropEvent>("window://drag-drop", (drop) => {
    if (drop?.type !== "drop" || !Array.isArray(drop.paths)) return;
    const files = drop.paths.filter((p) => typeof p === "string" && EXTERNAL_FILE_PATH.test(p));
    if (files.length > 0) {
      // One after another: the last one ends up in the editor, all are listed.
      void files.reduce<Promise<void>>((done, p) => done.then(() => store.openExternal(p)), Promise.resolve());
    }
    const pictures = drop.paths.filter((p) => IMAGE_PATH.test(p));
    const id = store.getState().selectedId;
    // An outside file takes no pictures: they would be stored under a note that does not exist.
    if (pictures.length === 0 || !id || store.getState().externalOpen) return;
    Promise.all(pictures.map((p) => api.imagesSaveFromPath(id, p))).then((refs) => {
      if (store.getState().selectedId !== id) return;
      const field = textArea.current;
      // The preview mode has no text area, and so no caret: the links go at the end.
      const body = store.getState().body;
      store.editBody(field ? insertImageLinks(field, refs) : body + imageLinesText(body, refs));
    }, showErrorToast);
  });

  useEffect(() => {
    // The engine sends the window two focus events for each time it gains
    // the focus; the lists are read again once per gain.
    let away = true;
    const onBlur = () => {
      away = true;
    };
    const onFocus = () => {
      if (!away) return;
      away = false;
      store.refreshOnFocus();
    };
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const key = e.key.toLowerCase();
      if (key === "s") {
        e.preventDefault();
        void store.save(true);
      } else if (key === "n" && !e.shiftKey && !e.altKey) {
        e.preventDefault();
        typed.holdFrom(e.timeStamp);
        void store.newNote(() => typed.release()).finally(() => {
          // No new note: what was typed meanwhile goes where the keyboard is.
          const rest = typed.release();
          if (rest) document.execCommand("insertText", false, rest);
        });
      }
    };
    const stopTyped = typed.attach();
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    document.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("keydown", onKey);
      stopTyped();
    };
  }, [store, typed]);

  const openSettings = async () => {
    if (panel === "settings") {
      setPanel(null);
      return;
    }
    if (!(await store.ensureConfig())) return;
    setPanel("settings");
  };
  const toggleAbout = () => {
    update.hideText();
    setPanel((p) => (p === "about" ? null : "about"));
  };

  const dragSidebar = (x: number) => {
    const left = sidebarBox.current?.getBoundingClientRect().left ?? 0;
    setSidebarWidth(Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, x - left)));
  };

  const selected = state.notes.find((n) => n.id === state.selectedId);
  const heading = state.title.trim() || selected?.preview || t("common.untitledNote", "无标题笔记");

  const closePanel = () => setPanel(null);
  let panelView: ReactNode = null;
  if (slot.mounted?.kind === "settings" && state.config) {
    const Settings = slot.mounted.component as ComponentType<SettingsPanelProps>;
    panelView = (
      <Settings
        config={state.config}
        onChange={(next) => store.changeConfig(next)}
        onChooseDataDir={() => void store.chooseDataDir()}
        onClose={closePanel}
      />
    );
  } else if (slot.mounted?.kind === "about") {
    const About = slot.mounted.component as ComponentType<AboutPanelProps>;
    panelView = <About onClose={closePanel} />;
  }

  return (
    <div
      className="app-surface-frame noise-bg relative flex h-full flex-col overflow-hidden border border-paper-deep/70 bg-cloud"
      data-testid="main-window"
    >
      <BackgroundLayer config={state.config} />
      <TitleBar
        heading={heading}
        settingsOpen={panel === "settings"}
        aboutOpen={panel === "about"}
        updatePending={update.pending}
        updateText={update.showText}
        onSettings={() => void openSettings()}
        onAbout={toggleAbout}
        onClose={() => void store.closeWindow()}
      />
      <div className="relative z-[1] flex min-h-0 flex-1">
        <div
          className="flex min-w-0 flex-1"
          onMouseDownCapture={() => {
            // A narrow window's panel covers the content; a press there closes the settings.
            if (narrow && panel === "settings") setPanel(null);
          }}
        >
          <div
            ref={sidebarBox}
            className="relative shrink-0 overflow-hidden border-r border-paper-deep/50 bg-paper/50"
            style={{
              width: sidebarCollapsed ? 0 : sidebarWidth,
              borderRightWidth: sidebarCollapsed ? 0 : undefined,
              transition: resizing ? "none" : "width 600ms cubic-bezier(0.22,1,0.36,1)",
            }}
          >
            <div className="h-full" style={{ width: sidebarWidth }}>
              <Sidebar
                store={store}
                notes={state.notes}
                categories={state.categories}
                collapsed={state.collapsed}
                selectedId={state.selectedId}
                loading={state.loading}
                externalFiles={state.externalFiles}
              />
            </div>
            {!sidebarCollapsed && (
              <ColumnHandle
                testId="sidebar-edge"
                onStart={() => setResizing(true)}
                onMove={dragSidebar}
                onEnd={() => setResizing(false)}
                className="absolute inset-y-0 right-0 w-1.5 cursor-col-resize"
              />
            )}
          </div>
          <div className="min-w-0 flex-1">
            <Editor
              store={store}
              state={state}
              sidebarCollapsed={sidebarCollapsed}
              onToggleSidebar={() => setSidebarCollapsed((c) => !c)}
              onTextArea={(el) => (textArea.current = el)}
            />
          </div>
        </div>
        {slot.mounted && panelView && (
          <div
            data-testid="panel-slot"
            data-panel={slot.mounted.kind}
            className={`${narrow ? "absolute inset-y-0 right-0 z-[3] shadow-[-8px_0_24px_var(--color-shadow-deep)]" : "relative"} shrink-0 overflow-hidden border-l border-paper-deep/50 bg-cloud transition-[transform,opacity] duration-300 ease-[cubic-bezier(0.22,1,0.36,1)]`}
            style={{
              width: PANEL_WIDTH,
              transform: slot.visible ? "translateX(0)" : "translateX(24px)",
              opacity: slot.visible ? 1 : 0,
            }}
          >
            {panelView}
          </div>
        )}
      </div>
    </div>
  );
}
