import { act, useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { initI18n, translate } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { flush, render, type Rendered } from "../testing/render";
import { imageLinesText, MAX_IMAGE_BYTES, useImagePaste } from "./imageHook";

beforeAll(() => initI18n("zh-CN"));

interface FakeFile {
  type: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}
const picture = (type: string, size = 4): FakeFile => ({
  type,
  size,
  arrayBuffer: () => Promise.resolve(new Uint8Array([1, 2, 3, 4]).buffer),
});

function transfer(files: FakeFile[], text?: string) {
  const items = files.map((f) => ({ kind: "file", type: f.type, getAsFile: () => f }));
  if (text !== undefined) items.push({ kind: "string", type: "text/plain", getAsFile: () => null as never });
  return { items, files, types: [], getData: () => text ?? "" };
}

let bridge: FakeBridge;
let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
  bridge?.remove();
});

function Host(props: {
  noteId: string | null;
  initial: string;
  disabled?: boolean;
  ensureNote?: () => Promise<string | null>;
  onError: (m: string) => void;
  onDirty: () => void;
}) {
  const [field, setField] = useState<HTMLTextAreaElement | null>(null);
  const [body, setBody] = useState(props.initial);
  const handlers = useImagePaste({
    noteId: props.noteId,
    textArea: field,
    setBody,
    markDirty: props.onDirty,
    ensureNote: props.ensureNote ?? (() => Promise.resolve(null)),
    disabled: props.disabled ?? false,
    onError: props.onError,
    t: translate,
  });
  return <textarea ref={setField} value={body} onChange={(e) => setBody(e.target.value)} {...handlers} />;
}

async function paste(files: FakeFile[], opts: Partial<Parameters<typeof Host>[0]> & { text?: string } = {}) {
  const onError = vi.fn();
  const onDirty = vi.fn();
  view = render(<Host noteId="n1" initial="abc" onError={onError} onDirty={onDirty} {...opts} />);
  const field = view.container.querySelector("textarea")!;
  field.setSelectionRange(3, 3);
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: transfer(files, opts.text) });
  act(() => {
    field.dispatchEvent(event);
  });
  await flush();
  await flush();
  return { field, event, onError, onDirty };
}

const saves = () => bridge.calls.filter((c) => c.cmd === "images_save");

interface Answer {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

describe("picture paste", () => {
  it("a picture of exactly 20 MiB is stored and linked on its own line", async () => {
    bridge = installFakeBridge({ images_save: () => "images/n1/p.png" });
    const { field, event, onError, onDirty } = await paste([picture("image/png", MAX_IMAGE_BYTES)]);
    expect(event.defaultPrevented).toBe(true);
    expect(saves()).toHaveLength(1);
    expect(field.value).toBe("abc\n![](images/n1/p.png)\n");
    expect(onDirty).toHaveBeenCalled();
    expect(onError).not.toHaveBeenCalled();
  });

  it("one byte more stops the batch with the size message and inserts nothing", async () => {
    bridge = installFakeBridge({ images_save: () => "images/n1/p.png" });
    const { field, onError } = await paste([picture("image/png"), picture("image/jpeg", MAX_IMAGE_BYTES + 1)]);
    expect(onError).toHaveBeenCalledWith("图片文件过大（上限 20 MB）");
    expect(field.value).toBe("abc");
  });

  it("a failed upload stops the batch: no links for pictures stored before it", async () => {
    let n = 0;
    bridge = installFakeBridge({
      images_save: () => {
        if (n++ > 0) throw { code: "io", message: "x" };
        return "images/n1/first.png";
      },
    });
    const { field, onError } = await paste([picture("image/png"), picture("image/gif")]);
    expect(saves()).toHaveLength(2);
    expect(onError).toHaveBeenCalledWith("图片粘贴失败");
    expect(field.value).toBe("abc");
  });

  it("sends the bytes with the note id and the extension of each type, skipping others", async () => {
    let i = 0;
    bridge = installFakeBridge({ images_save: () => `images/n1/${i++}` });
    const types = ["image/png", "image/jpeg", "text/html", "image/gif", "image/webp", "image/bmp", "image/svg+xml"];
    const { field } = await paste(types.map((t) => picture(t)));
    const sent = saves().map((c) => c.args);
    expect(sent).toHaveLength(6);
    expect(sent[0]).toEqual(new Uint8Array([1, 2, 3, 4]));
    expect(field.value).toBe("abc\n" + [0, 1, 2, 3, 4, 5].map((k) => `![](images/n1/${k})`).join("\n") + "\n");
  });

  it("plain text, a disabled hook and a note that cannot be made are left alone", async () => {
    bridge = installFakeBridge({ images_save: () => "x" });
    const text = await paste([], { text: "hello" });
    expect(text.event.defaultPrevented).toBe(false);
    view!.unmount();
    const disabled = await paste([picture("image/png")], { disabled: true });
    expect(disabled.event.defaultPrevented).toBe(false);
    view!.unmount();
    const ensureNote = vi.fn(() => Promise.resolve(null));
    const none = await paste([picture("image/png")], { noteId: null, ensureNote });
    expect(ensureNote).toHaveBeenCalledTimes(1);
    expect(none.onError).not.toHaveBeenCalled();
    view = undefined;
    expect(saves()).toHaveLength(0);
  });
});

describe("picture paste from the system clipboard", () => {
  const READ = "plugin:clipboard-manager|read_image_bytes";
  const reads = () => bridge.calls.filter((c) => c.cmd === READ);
  // "AQID" is the bytes 1, 2, 3.
  it.each([
    {
      what: "a picture is stored with its type's extension and linked",
      answer: () => ({ type: "image/jpeg", size: 3, data: "AQID" }),
      body: "abc\n![](images/n1/p.jpg)\n",
      sent: [new Uint8Array([1, 2, 3])],
      error: null,
    },
    {
      what: "one held back for its size gets the size message",
      answer: () => ({ type: "image/png", size: MAX_IMAGE_BYTES + 1, data: null }),
      body: "abc",
      sent: [],
      error: "图片文件过大（上限 20 MB）",
    },
    { what: "none on the clipboard is silent", answer: () => null, body: "abc", sent: [], error: null },
    {
      what: "a failed read gets the paste message",
      answer: () => {
        throw "clipboard: the owner did not answer";
      },
      body: "abc",
      sent: [],
      error: "图片粘贴失败",
    },
  ])("$what", async ({ answer, body, sent, error }) => {
    bridge = installFakeBridge({
      [READ]: answer,
      images_save: () => "images/n1/p.jpg",
    });
    const { field, event, onError } = await paste([]);
    // Text offered only under X names looks the same to the page: its default must run.
    expect(event.defaultPrevented).toBe(false);
    expect(reads().map((c) => c.args)).toEqual([
      {
        types: ["image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp", "image/svg+xml"],
        maxBytes: MAX_IMAGE_BYTES,
        unlessText: true,
      },
    ]);
    expect(saves().map((c) => c.args)).toEqual(sent);
    expect(field.value).toBe(body);
    if (error) expect(onError).toHaveBeenCalledWith(error);
    else expect(onError).not.toHaveBeenCalled();
  });

  it("makes a note only once a picture is there", async () => {
    bridge = installFakeBridge({ [READ]: () => null });
    const ensureNote = vi.fn(() => Promise.resolve("n9"));
    await paste([], { noteId: null, ensureNote });
    expect(reads()).toHaveLength(1);
    expect(ensureNote).not.toHaveBeenCalled();
  });

  it("is not asked for a text paste, a transfer with a picture file or a disabled hook", async () => {
    bridge = installFakeBridge({ [READ]: () => null, images_save: () => "images/n1/p.png" });
    const text = await paste([], { text: "hello" });
    expect(text.event.defaultPrevented).toBe(false);
    view!.unmount();
    await paste([picture("image/png")]);
    view!.unmount();
    const disabled = await paste([], { disabled: true });
    expect(disabled.event.defaultPrevented).toBe(false);
    expect(reads()).toHaveLength(0);
  });
});

describe("picture paste while an earlier clipboard read still waits", () => {
  const READ = "plugin:clipboard-manager|read_image_bytes";
  // How the first, slow read ends once the second paste went in.
  it.each([
    { what: "with a picture", late: (answer: Answer) => answer.resolve({ type: "image/png", size: 3, data: "AQID" }) },
    { what: "with a failure", late: (answer: Answer) => answer.reject("clipboard: the owner took too long") },
    { what: "with nothing", late: (answer: Answer) => answer.resolve(null) },
  ])("the later paste is stored and the earlier one, ending $what, is let go", async ({ late }) => {
    const answers: Answer[] = [];
    bridge = installFakeBridge({
      [READ]: () => new Promise((resolve, reject) => answers.push({ resolve, reject })),
      images_save: () => "images/n1/second.png",
    });
    const onError = vi.fn();
    view = render(<Host noteId="n1" initial="abc" onError={onError} onDirty={() => {}} />);
    const field = view.container.querySelector("textarea")!;
    field.setSelectionRange(3, 3);
    for (let i = 0; i < 2; i++) {
      const event = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(event, "clipboardData", { value: transfer([]) });
      act(() => {
        field.dispatchEvent(event);
      });
      await flush();
    }
    expect(answers).toHaveLength(2);
    answers[1].resolve({ type: "image/png", size: 3, data: "AQID" });
    await flush();
    await flush();
    expect(field.value).toBe("abc\n![](images/n1/second.png)\n");
    late(answers[0]);
    await flush();
    await flush();
    expect(saves()).toHaveLength(1);
    expect(field.value).toBe("abc\n![](images/n1/second.png)\n");
    expect(onError).not.toHaveBeenCalled();
  });
});

describe("picture paste while another note opens", () => {
  it("links nothing into the note opened during the upload", async () => {
    let answer: (ref: string) => void = () => {};
    bridge = installFakeBridge({ images_save: () => new Promise<string>((r) => (answer = r)) });
    const onDirty = vi.fn();
    let open: (id: string) => void = () => {};
    function Switching() {
      const [noteId, setNoteId] = useState("n1");
      open = setNoteId;
      return <Host noteId={noteId} initial="abc" onError={() => {}} onDirty={onDirty} />;
    }
    view = render(<Switching />);
    const field = view.container.querySelector("textarea")!;
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: transfer([picture("image/png")]) });
    act(() => {
      field.dispatchEvent(event);
    });
    await flush();
    expect(saves()).toHaveLength(1);
    act(() => open("n2"));
    answer("images/n1/p.png");
    await flush();
    expect(field.value).toBe("abc");
    expect(onDirty).not.toHaveBeenCalled();
  });
});

describe("imageLinesText", () => {
  it.each([
    ["", ["a"], "![](a)\n"],
    ["text", ["a", "b"], "\n![](a)\n![](b)\n"],
    ["line\n", ["a"], "![](a)\n"],
  ])("after %j", (before, refs, expected) => {
    expect(imageLinesText(before, refs)).toBe(expected);
  });
});
