// A small W3C WebDriver client: just the commands our tests use.

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status}: ${value?.error ?? ""} ${value?.message ?? JSON.stringify(value)}`);
    this.value = value;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await request(base, "POST", "/session", { capabilities });
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  setTimeouts(t) { return this.cmd("POST", "/timeouts", t); }
  title() { return this.cmd("GET", "/title"); }
  windowHandle() { return this.cmd("GET", "/window"); }
  windowHandles() { return this.cmd("GET", "/window/handles"); }
  switchTo(handle) { return this.cmd("POST", "/window", { handle }); }
  windowRect() { return this.cmd("GET", "/window/rect"); }
  screenshot() { return this.cmd("GET", "/screenshot"); }
  execute(script, args = []) { return this.cmd("POST", "/execute/sync", { script, args }); }
  executeAsync(script, args = []) { return this.cmd("POST", "/execute/async", { script, args }); }
  delete() { return this.cmd("DELETE", ""); }

  // Elements and input: what a user's pointer and keyboard do.
  async find(css) {
    return elementId(await this.cmd("POST", "/element", { using: "css selector", value: css }));
  }
  async findAll(css) {
    return (await this.cmd("POST", "/elements", { using: "css selector", value: css })).map(elementId);
  }
  click(id) { return this.cmd("POST", `/element/${id}/click`, {}); }
  sendKeys(id, text) { return this.cmd("POST", `/element/${id}/value`, { text }); }
  clear(id) { return this.cmd("POST", `/element/${id}/clear`, {}); }
  elementRect(id) { return this.cmd("GET", `/element/${id}/rect`); }
  performActions(actions) { return this.cmd("POST", "/actions", { actions }); }
  releaseActions() { return this.cmd("DELETE", "/actions"); }
}

export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
const elementId = (ref) => ref[ELEMENT_KEY];

/** WebDriver's codes for keys that are not text. */
export const Keys = {
  Control: "\uE009",
  Shift: "\uE008",
  Enter: "\uE007",
  Escape: "\uE00C",
  Backspace: "\uE003",
  Tab: "\uE004",
  End: "\uE010",
  Home: "\uE011",
  ArrowUp: "\uE013",
  ArrowDown: "\uE015",
};

const REQUEST_TIMEOUT_MS = 60000;

export async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    // A page that stops answering fails the command instead of holding the
    // test until CTest's time-out; scripts have their own, shorter one.
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!res.ok) throw new WebDriverError(method, path, res.status, parsed.value);
  return parsed.value;
}
