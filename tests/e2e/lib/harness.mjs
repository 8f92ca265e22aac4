// Starts the real application for one test, each with its own home, XDG
// directories, configuration and data directories and its own session bus,
// driven through WebKitWebDriver. See ../README.md.

import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { ageMs, commOf, descendants, webProcesses } from "./procs.mjs";
import { Session, WebDriverError } from "./webdriver.mjs";

export const APP = process.env.QP_APP ?? path.resolve(import.meta.dirname, "../../../build/tamsel-quirepad");
const ARTIFACTS = process.env.QP_E2E_ARTIFACTS ?? path.join(os.tmpdir(), "quirepad-e2e-artifacts");
const DRIVER = process.env.QP_WEBDRIVER ?? "WebKitWebDriver";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the engine prints when the inspector port its driver chose is taken.
const INSPECTOR_TAKEN = /Failed to start remote inspector server/;

// What the driver answers once its session has ended.
const sessionLost = (e) => e instanceof WebDriverError && e.value?.error === "invalid session id";

// A session that ended, or stopped answering, before the test began.
class LostAtStart extends Error {
  constructor(cause) {
    super(`the driver's session was lost at the application's start (${cause.message.trim()})`);
    this.lost = cause;
  }
}

function isZombie(pid) {
  try {
    return /^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return true;  // gone
  }
}

// True once `condition` holds, false once `settled` settles first.
async function waitUntil(condition, settled) {
  let done = false;
  settled.then(() => (done = true), () => (done = true));
  for (; !done; await sleep(50)) if (condition()) return true;
  return condition();
}

async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

// Reads the first line a child prints (dbus-daemon's address, Xvfb's display).
function firstLine(child, stream = child.stdout) {
  return new Promise((resolve, reject) => {
    let buf = "";
    stream.on("data", (d) => {
      buf += d;
      const nl = buf.indexOf("\n");
      if (nl >= 0) resolve(buf.slice(0, nl).trim());
    });
    child.on("exit", (code) => reject(new Error(`${child.spawnfile} ended (${code}) before it was ready`)));
  });
}

async function privateBus() {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  return { child, address: await firstLine(child) };
}

// Our own display when the test runs without one (plain `ctest`), with a
// screen of `screen` pixels ("WIDTHxHEIGHT"). Its keys never repeat: a
// tap whose release reaches a loaded server late would otherwise come as
// a held key, and each repeat of Ctrl+Space opens one more quick note, of
// Alt+F4 closes one more window.
//
// The first XTest key on a display moves the core keyboard over to the
// XTest device, and the server tells every client that the keyboard map
// changed. The window manager then drops all its key grabs and takes them
// back one binding at a time, and a chord whose last key reaches the
// server meanwhile goes to the focused window instead: a test's first
// Alt+F4 was then lost, on a loaded machine now and then. So that first
// key is pressed here, before the window manager starts; -noreset keeps
// the server, and its keyboard, as they are while no client is connected.
async function ensureDisplay(children, screen = "1920x1080") {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${screen}x24`, "-nolisten", "tcp", "-r", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  children.push(xvfb);
  const display = ":" + (await firstLine(xvfb, xvfb.stdio[3]));
  await promisify(execFile)("xdotool", ["key", "shift"], { env: { ...process.env, DISPLAY: display } });
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore", env: { ...process.env, DISPLAY: display } });
  wm.on("error", () => {});
  children.push(wm);
  return display;
}

function isolatedDirs() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "quirepad-e2e-"));
  const dirs = {
    root,
    home: path.join(root, "home"),
    config: path.join(root, "config"),
    data: path.join(root, "data"),
    runtime: path.join(root, "run"),
  };
  for (const d of [dirs.home, dirs.config, dirs.data]) fs.mkdirSync(d, { recursive: true });
  fs.mkdirSync(dirs.runtime, { mode: 0o700 });
  return dirs;
}

export class App {
  constructor() {
    this.children = [];
    this.dirs = isolatedDirs();
  }

  // The environment every process of this test sees (the app, a second start).
  environment() {
    return this.env;
  }

  // The test's display, session bus and environment, before anything starts;
  // once per test, so a `before` hook may call it to start peers first.
  async prepare({ env = {}, screen } = {}) {
    if (this.env) return;
    const display = await ensureDisplay(this.children, screen);
    const bus = await privateBus();
    this.children.push(bus.child);
    const h = this.dirs.home;
    this.env = {
      ...process.env,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      HOME: h,
      XDG_CONFIG_HOME: path.join(h, ".config"),
      XDG_DATA_HOME: path.join(h, ".local/share"),
      XDG_CACHE_HOME: path.join(h, ".cache"),
      // What the app writes there is its own per test too (apps of tests
      // running in parallel would otherwise clear each other's copies).
      XDG_RUNTIME_DIR: this.dirs.runtime,
      XDG_DOCUMENTS_DIR: path.join(h, "Documents"),
      TAMSEL_QUIREPAD_CONFIG_DIR: this.dirs.config,
      TAMSEL_QUIREPAD_DATA_DIR: this.dirs.data,
      TAMSEL_QUIREPAD_AUTOMATION: "1",
      NO_AT_BRIDGE: "1",
      // A shader cache written while a test's directories are removed fails the removal.
      MESA_SHADER_CACHE_DISABLE: "true",
      ...env,
    };
  }

  // `binary` replaces the executable the driver starts (a wrapper around it).
  // `lostAtStart` says what becomes of a session lost as the app starts (see
  // `settle`): "attach" takes it over, "throw" leaves that to the caller.
  async start({ args = [], env = {}, screen, binary = APP } = {}, { lostAtStart = "attach" } = {}) {
    await this.prepare({ env, screen });
    // Ports are free when chosen but may be taken by another test before
    // they are bound: a driver that ends at once, or an application that
    // cannot bind the inspector port its driver chose (its driver would then
    // talk to whatever holds that port), is started again on other ports.
    for (let attempt = 1; ; attempt++) {
      this.driverLog = "";
      const driver = await this.startDriver();
      const session = Session.create(this.base, {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      });
      session.catch(() => {});
      const taken = waitUntil(() => INSPECTOR_TAKEN.test(this.driverLog), session);
      if (!(await Promise.race([session.then(() => false), taken]))) {
        this.session = await session;
        this.driver = driver;
        try {
          await this.session.setTimeouts({ script: 15000 });
          this.current = await this.waitForBridge();
        } catch (e) {
          if (sessionLost(e) && lostAtStart === "throw") throw this.startLoss(e);
          throw e;
        }
        this.attached = [];
        if (!INSPECTOR_TAKEN.test(this.driverLog)) {
          await this.settle(lostAtStart);
          return this;
        }
        // Connected to another application: leave its session alone.
        this.session = null;
      }
      await stopChild(driver);
      this.children = this.children.filter((c) => c !== driver);
      if (attempt === 3) throw new Error(`the application could not bind its inspector port three times: ${this.driverLog}`);
    }
  }

  // The engine may end the driver's session as the quick notes' web process
  // starts, a moment after the application's own, and that process may then
  // never show its pages: hidden standby pads that never paint. So a test
  // begins once that process has run for a while under a session that
  // still answers.
  async settle(lostAtStart) {
    for (const end = Date.now() + 8000; Date.now() < end; await sleep(100)) {
      const web = webProcesses(this.driver.pid);
      if (web.length >= 2 && Math.min(...web.map(ageMs)) >= 1500) break;
    }
    let timer;
    try {
      const silent = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("the driver did not answer within 20 s")), 20000);
      });
      await Promise.race([this.session.windowHandles(), silent]);
    } catch (e) {
      if (lostAtStart === "throw") throw this.startLoss(e);
      if (!sessionLost(e)) throw e;
      await this.attachAgain(e);
    } finally {
      clearTimeout(timer);
    }
  }

  // An application that ended at its start fails the test, at once.
  startLoss(e) {
    return this.appPid() ? new LostAtStart(e) : new Error(`the application ended: ${e.message}`);
  }

  // The application the driver started, while it runs.
  appPid() {
    return descendants(this.driver.pid).find((p) => commOf(p) === "tamsel-quirepad" && !isZombie(p));
  }

  // A driver on a port of its own that answers; see `start`.
  async startDriver(args = []) {
    for (let attempt = 1; ; attempt++) {
      const port = await freePort();
      // A process group of its own, so that stopping it also ends the app it
      // started (and whatever that app started), whatever state they are in.
      const driver = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1", ...args], {
        env: this.env,
        stdio: ["ignore", "ignore", "pipe"],
        detached: true,
      });
      let ended = false;
      driver.on("exit", () => (ended = true));
      driver.stderr.on("data", (d) => (this.driverLog += d));
      this.children.push(driver);
      this.base = `http://127.0.0.1:${port}`;
      if (await this.driverAnswers(() => ended)) return driver;
      if (!ended || attempt === 3) throw new Error(`WebKitWebDriver did not start: ${this.driverLog}`);
    }
  }

  // Whether the driver at `this.base` answers within 20 s; false at once
  // when it has ended. An answer while ours ends (it could not bind) came
  // from another test's driver on that port.
  async driverAnswers(ended) {
    for (const end = Date.now() + 20000; Date.now() < end && !ended(); await sleep(50)) {
      try {
        if ((await fetch(this.base + "/status")).ok) {
          await sleep(200);
          return !ended();
        }
      } catch {}
    }
    return false;
  }

  // Ends the application and its driver as \`stop\` does, keeping the test's
  // directories, display and bus, and starts it again: what a user sees
  // after closing the program and opening it anew.
  async restart(options = {}) {
    try {
      await Promise.race([this.session.delete(), sleep(5000)]);
    } catch {}
    this.session = null;
    this.labels = null;
    const drivers = [this.driver, ...this.attached];
    for (const d of drivers) await stopChild(d);
    this.children = this.children.filter((c) => !drivers.includes(c));
    return this.start(options);
  }

  // Starts the executable itself, without the driver, for tests that need
  // its exit status; `this.exited` resolves with it. Its output collects in
  // `this.driverLog` like the driver's.
  async startPlain({ args = [], env = {}, screen } = {}) {
    await this.prepare({ env, screen });
    this.driverLog = "";
    const child = spawn(APP, args, { env: this.env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    child.stdout.on("data", (d) => (this.driverLog += d));
    child.stderr.on("data", (d) => (this.driverLog += d));
    this.children.push(child);
    this.process = child;
    this.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(signal ?? code)));
    return this;
  }

  // Waits until the current window's page has its bridge; gives its label.
  async waitForBridge(timeout = 15000) {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        const label = await this.session.execute(
          "return window.__QUIREPAD__ && document.readyState === 'complete' ? window.__QUIREPAD__.label : null",
        );
        if (label) return label;
      } catch (e) {
        if (sessionLost(e)) throw e;
      }
      if (Date.now() > end) throw new Error("the page's bridge did not appear");
      await sleep(100);
    }
  }

  // Switches to the window with this label and returns its handle. Labels
  // found once are remembered: a page hidden after it was shown (a pad back
  // in the pool) may not answer scripts, so known windows are not asked again.
  async window(label, timeout = 10000) {
    const handle = await this.command(() => this.findWindow(label, timeout), { again: true });
    this.current = label;
    return handle;
  }

  async findWindow(label, timeout) {
    this.labels ??= new Map();
    const known = this.labels.get(label);
    if (known && (await this.session.windowHandles()).includes(known)) {
      await this.session.switchTo(known);
      return known;
    }
    const end = Date.now() + timeout;
    for (;;) {
      const taken = new Set(this.labels.values());
      for (const handle of await this.session.windowHandles()) {
        if (taken.has(handle)) continue;
        await this.session.switchTo(handle);
        try {
          const found = await this.session.execute("return window.__QUIREPAD__ && window.__QUIREPAD__.label");
          if (typeof found === "string") this.labels.set(found, handle);
          if (found === label) return handle;
        } catch (e) {
          if (sessionLost(e)) throw e;
        }
      }
      if (Date.now() > end) throw new Error(`no window labelled ${label}`);
      await sleep(100);
    }
  }

  // Runs a command of the session, and once more in a new session when the
  // driver refused it because its session had ended. The engine ends it now
  // and then with the application running on: on a loaded machine, as the
  // quick notes' web process is started a moment after the application's
  // own start. The command in flight then fails ("unknown error"): it is run
  // again only when `again` says it may be, since it may have run. The new
  // session comes from a driver attached to the running application, back
  // in the window the test was in; handles and element ids of the old one
  // are void. An application that has ended fails the test.
  async command(run, { again = false } = {}) {
    try {
      return await run();
    } catch (e) {
      if (!sessionLost(e) && !(again && (await this.endedUnder(e)))) throw e;
      await this.attachAgain(e);
      return run();
    }
  }

  // Whether a command failed without an answer of its own because the
  // session ended under it.
  async endedUnder(e) {
    if (!(e instanceof WebDriverError) || e.value?.error !== "unknown error") return false;
    try {
      await this.session.windowHandles();
      return false;
    } catch (next) {
      return sessionLost(next);
    }
  }

  async attachAgain(lost) {
    const pid = this.appPid();
    if (!pid) throw new Error(`the application ended: ${lost.message}`);
    if (this.attached.length === 2) throw lost;
    const inspector = fs
      .readFileSync(`/proc/${pid}/environ`, "utf8")
      .split("\0")
      .find((v) => v.startsWith("WEBKIT_INSPECTOR_SERVER="))
      ?.slice("WEBKIT_INSPECTOR_SERVER=".length);
    if (!inspector) throw lost;
    console.error(`the driver's session ended (${lost.message.trim()}) with the application running: attaching again`);
    this.attached.push(await this.startDriver([`--target=${inspector}`]));
    this.session = await Session.create(this.base, { alwaysMatch: {} });
    await this.session.setTimeouts({ script: 15000 });
    this.labels = null;
    try {
      await this.findWindow(this.current, 10000);
    } catch (e) {
      if (sessionLost(e)) throw e;  // a window closed meanwhile is no longer the test's
    }
  }

  mainWindow() {
    return this.window("main");
  }

  // Runs `body` (a function's source, or a string) in the current page.
  exec(script, ...args) {
    const source = typeof script === "function" ? `return (${script})(...arguments)` : script;
    return this.command(() => this.session.execute(source, args));
  }

  // Runs an async function in the page and gives its result; a rejection
  // comes back as {thrown: value}.
  execAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn})(...Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ value }), (thrown) => done({ thrown: thrown instanceof Error ? String(thrown) : thrown }));`;
    return this.command(() => this.session.executeAsync(script, args));
  }

  // The page's own invoke; {ok: true, value} or {ok: false, error}.
  async invoke(cmd, args) {
    const r = await this.execAsync((c, a) => window.__QUIREPAD__.invoke(c, a), cmd, args ?? {});
    return "thrown" in r ? { ok: false, error: r.thrown } : { ok: true, value: r.value };
  }

  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, `${name.replace(/[^\w.-]+/g, "_")}.png`);
    // A window that is not painting never answers; a failing test must still end.
    const shot = await Promise.race([this.session.screenshot(), sleep(10000).then(() => null)]);
    if (shot === null) throw new Error("no screenshot within 10 s");
    fs.writeFileSync(file, Buffer.from(shot, "base64"));
    return file;
  }

  // Starts the executable once more, outside the driver, with this test's
  // environment; resolves with its exit status and output.
  launchAgain(args, { cwd = this.dirs.home, timeout = 20000 } = {}) {
    return new Promise((resolve, reject) => {
      const child = spawn(APP, args, { cwd, env: this.env, stdio: ["ignore", "pipe", "pipe"] });
      let out = "";
      child.stdout.on("data", (d) => (out += d));
      child.stderr.on("data", (d) => (out += d));
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        reject(new Error(`the second start did not end: ${out}`));
      }, timeout);
      child.on("exit", (code) => {
        clearTimeout(timer);
        resolve({ code, out });
      });
    });
  }

  async stop() {
    try {
      if (this.session) await Promise.race([this.session.delete(), sleep(5000)]);
    } catch {}
    for (const c of this.children.reverse()) await stopChild(c);
    // The engine may still be writing its caches as it goes down.
    fs.rmSync(this.dirs.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// Ends a child and, for one started in a group of its own, the rest of its
// group: politely first, then for good. Its pipes are closed either way, so
// a straggler holding them can never keep the test process alive.
async function stopChild(child) {
  const signal = (sig) => {
    try {
      process.kill(-child.pid, sig);  // the child's own group, when it has one
    } catch {
      try {
        child.kill(sig);
      } catch {}
    }
  };
  if (child.exitCode === null && child.signalCode === null) {
    const ended = once(child, "exit").then(() => true, () => true);
    signal("SIGTERM");
    if (!(await Promise.race([ended, sleep(3000).then(() => false)]))) signal("SIGKILL");
  }
  try {
    process.kill(-child.pid, "SIGKILL");  // whatever is left of its group
  } catch {}
  for (const stream of child.stdio ?? []) stream?.destroy?.();
}

// Wraps a test body: starts the app, hands it to the body, takes a
// screenshot when the body fails and stops everything in any case.
// `options.before(app)` may prepare the test's directories before the start.
// A test whose session is lost as the app starts begins anew, twice at most,
// with new directories `before` prepares again: the app's first start may
// have changed what it left there.
export function withApp(body, options = {}) {
  return async (t) => {
    for (let start = 1; ; start++) {
      if (await run(start, t)) return;
    }
  };
  async function run(start, t) {
    const app = new App();
    try {
      await options.before?.(app);
      const lostAtStart = start < 3 ? "throw" : "attach";
      await (options.plain ? app.startPlain(options) : app.start(options, { lostAtStart }));
      await body(app, t);
      return true;
    } catch (e) {
      if (e instanceof LostAtStart) {
        console.error(`${e.message}: the test starts anew`);
        return false;
      }
      try {
        // The engine cannot always take one (a window going away, a page
        // that hangs); the test's own failure is what must be reported.
        const shot = await Promise.race([
          app.screenshot(t.name),
          sleep(5000).then(() => "none (the window did not answer within 5 s)"),
        ]);
        console.error(`screenshot: ${shot}`);
      } catch {}
      if (app.driverLog) console.error(app.driverLog.slice(-4000));
      throw e;
    } finally {
      await app.stop();
    }
  }
}
