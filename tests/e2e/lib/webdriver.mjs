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
}

export async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!res.ok) throw new WebDriverError(method, path, res.status, parsed.value);
  return parsed.value;
}
