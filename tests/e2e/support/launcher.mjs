// Starts the real program for a test the way a person would meet it, but sealed off from the
// machine: its own HOME, XDG and run-time folders, shared by every process of the run (the
// display, the bus, the program and the driver), a virtual display (Xvfb), a private session bus
// (dbus-run-session) with an unlocked keyring, the program in automation mode with its web
// view's inspector on a free loopback port, and WebKitWebDriver attached to it.
//
// The driver could launch the program itself (capability "webkitgtk:browserOptions"), but then
// it picks the inspector's port alone, and a session that never begins makes it wait for ever.
// Here the harness starts the program, checks that each listening port belongs to the process
// started for it (a run that lost its port to another process starts again on a fresh one),
// attaches the driver with --target, gives the session a deadline, and the test gets the
// program's own exit status.

import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Builder, Capabilities } from 'selenium-webdriver';

import { repaired, watchOutput } from './repairs.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoTests = path.resolve(here, '..', '..');
const liveGroups = new Set();
const ownedRoots = new Set();

// Polls `check` (sync or async) until it returns a truthy value, and returns that; throws after
// `ms`. An error thrown by `check` ends the wait at once, except the driver's stale-element
// error: the page re-rendered under a query, so the check is asked again.
export async function waitFor(check, { ms = 20000, every = 50, what = 'condition' } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (e) {
      if (e?.name !== 'StaleElementReferenceError' || Date.now() > end) throw e;
    }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

export function programPath() {
  const bin = process.env.VELLUMORA_BIN;
  if (!bin) throw new Error('VELLUMORA_BIN must name the built vellumora program');
  if (!fs.existsSync(bin)) throw new Error(`VELLUMORA_BIN does not exist: ${bin}`);
  return path.resolve(bin);
}

// Screenshots and logs go beside the program in the build tree, never into the checkout. A run
// starts each folder afresh; later starts under the same name in the same run add to it.
const usedArtifacts = new Set();
export function artifactsDir(name) {
  const base =
    process.env.VELLUMORA_E2E_ARTIFACTS || path.join(path.dirname(programPath()), 'e2e-artifacts');
  const dir = path.join(base, name);
  if (!usedArtifacts.has(dir)) fs.rmSync(dir, { recursive: true, force: true });
  usedArtifacts.add(dir);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// A temporary folder holding HOME (with the XDG folders and the keyring) and the run-time folder.
// Give it to several startProgram calls to start the program again on the same data; remove it
// with removeRoot.
export function createRoot() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-'));
  for (const dir of ['home', 'run']) {
    fs.mkdirSync(path.join(root, dir), { recursive: true, mode: 0o700 });
  }
  // The keyring is unlocked with the password it was made with, so a restart needs the same one.
  fs.writeFileSync(path.join(root, 'keyring-password'), randomBytes(16).toString('hex'), {
    mode: 0o600,
  });
  ownedRoots.add(root);
  return root;
}

export function removeRoot(root) {
  ownedRoots.delete(root);
  fs.rmSync(root, { recursive: true, force: true });
}

// A home with its XDG folders and a run-time folder below `root`. Whatever a process keeps for
// its user goes there: the toolkit's and dconf's caches (dconf writes `.cache/dconf/user` into
// the home when it has no run-time folder), a font cache, a history file.
function privateHome(root) {
  const home = path.join(root, 'home');
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
  };
  for (const dir of Object.values(env)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return env;
}

// This process's own private home, which every process a test file starts outside a run inherits
// (ffmpeg, sqlite3, the account service, the notification service, the model writers): nothing
// the suite starts writes into the home of whoever runs it. A run's processes get the run's.
const ownHome = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-own-'));
ownedRoots.add(ownHome);
Object.assign(process.env, privateHome(ownHome));

// Process groups still running and temporary folders not yet removed are ended and removed even
// when this process is ended early (the test runner's time-out, Ctrl-C), so nothing outlives a run.
function endLiveGroups() {
  for (const child of liveGroups) endGroup(child, 'SIGKILL');
  for (const root of ownedRoots) fs.rmSync(root, { recursive: true, force: true });
}
process.once('exit', endLiveGroups);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    endLiveGroups();
    process.exit(128 + os.constants.signals[signal]);
  });
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

// Starts `command` as the leader of a process group of its own, with output to `logFile`, in
// the environment given, which holds a run's private home.
function start(command, args, { logFile, stdin = 'ignore', stdout, extra = [], ...options }) {
  if (!options.env || options.env.HOME === undefined || options.env.HOME === process.env.HOME) {
    throw new Error(`${command} must start with a run's own environment`);
  }
  const log = fs.openSync(logFile, 'a');
  const child = spawn(command, args, {
    ...options,
    stdio: [stdin, stdout ?? log, log, ...extra],
    detached: true,
  });
  fs.closeSync(log);
  liveGroups.add(child);
  child.once('exit', () => liveGroups.delete(child));
  return child;
}

function endGroup(child, signal = 'SIGTERM') {
  if (exited(child)) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // The group is gone already.
  }
}

async function endGroupAndWait(child, ms = 15000) {
  if (exited(child)) return;
  const ended = once(child, 'exit');
  endGroup(child);
  const timer = setTimeout(() => endGroup(child, 'SIGKILL'), ms);
  await ended;
  clearTimeout(timer);
}

// A program that never answers the driver is stuck somewhere: its threads' stacks (when gdb is
// installed) show where.
function dumpThreads(pid, file, env) {
  const r = spawnSync('gdb', ['-p', String(pid), '-batch', '-ex', 'thread apply all bt'], {
    env,
    encoding: 'utf8',
    timeout: 60000,
  });
  if (!r.error) fs.writeFileSync(file, `${r.stdout}\n${r.stderr}`);
}

// A port free now: `port` 0 lets the kernel choose one, which it takes from the range it also
// hands to outgoing connections. Null when `port` is taken.
async function freePort(port = 0) {
  const server = net.createServer();
  const error = await new Promise((resolve) => {
    server.once('error', resolve);
    server.listen(port, '127.0.0.1', () => resolve(null));
  });
  if (error) {
    if (port === 0) throw error;
    return null;
  }
  const chosen = server.address().port;
  server.close();
  await once(server, 'close');
  return chosen;
}

// A port for a server that starts long after it is picked (the local model server's stand-in
// starts at the first model request): below the kernel's range for outgoing connections, which
// the many connections of a busy machine would otherwise draw it from meanwhile.
async function lastingPort() {
  const [outgoing] = fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
  const low = 10000;
  for (let i = 0; outgoing > low + 1000 && i < 100; i++) {
    const port = await freePort(low + Math.floor(Math.random() * (outgoing - low)));
    if (port) return port;
  }
  return freePort();
}

// Who listens on TCP `port` (IPv4 or IPv6): 'ours' when process `pid` does, 'other' when only
// other processes do, 'none'. A free port picked here can be taken by another process before the
// one meant for it binds it; then the port answers, but not from ours.
function listener(pid, port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && f[1].endsWith(`:${hex}`) && f[3] === '0A') inodes.add(f[9]);
    }
  }
  if (inodes.size === 0) return 'none';
  let fds = [];
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return 'other';
  }
  const ours = fds.some((fd) => {
    try {
      const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      return target.startsWith('socket:[') && inodes.has(target.slice(8, -1));
    } catch {
      return false;
    }
  });
  return ours ? 'ours' : 'other';
}

// Resolves with the first line `child` writes to `stream` (fd 1 or 3), or rejects if it ends
// first.
async function firstLine(child, stream, what) {
  let text = '';
  stream.on('data', (chunk) => {
    text += chunk;
  });
  const line = await waitFor(
    () => {
      if (text.includes('\n')) return text.slice(0, text.indexOf('\n')).trim() || '?';
      const status = child.exitCode ?? child.signalCode;
      if (status !== null) throw new Error(`${what} ended with ${status}`);
      return false;
    },
    { what },
  );
  return line;
}

// What every process of a run starts with (the display, the bus, the program, the driver): the
// run's private home, and nothing of the caller's display, bus or inspector, nor a renderer
// choice: the driver's screenshots wait for a frame that the web view presents only with its
// default renderer (without compositing, or without the DMA-BUF renderer, they never return).
function sealedEnvironment(root) {
  const result = { ...process.env, ...privateHome(root) };
  for (const key of [
    'DISPLAY',
    'WAYLAND_DISPLAY',
    'DBUS_SESSION_BUS_ADDRESS',
    'WEBKIT_INSPECTOR_SERVER',
    'WEBKIT_DISABLE_COMPOSITING_MODE',
    'WEBKIT_DISABLE_DMABUF_RENDERER',
  ]) {
    delete result[key];
  }
  return result;
}

function programEnvironment({ root, display, artifacts, env }) {
  const result = {
    ...sealedEnvironment(root),
    DISPLAY: display,
    // Software rendering keeps the web process independent of the machine's GPU.
    LIBGL_ALWAYS_SOFTWARE: '1',
    // The web view plays without the session's sound server: its output element, after a seek
    // made while playing on a loaded machine, can leave the pipeline standing still for good
    // (the playhead at the seek's place, reloading the media the only way on). Without it the
    // web view's pipeline plays to its own output, clocked by the system's clock; recording from
    // the sound server is unchanged.
    GST_PLUGIN_FEATURE_RANK: 'pulsesink:NONE',
    NO_AT_BRIDGE: '1',
    // Leaks are reported at exit (and make the exit status non-zero); the toolkit's one-time
    // allocations are suppressed.
    ASAN_OPTIONS: process.env.ASAN_OPTIONS || 'detect_leaks=1',
    LSAN_OPTIONS: process.env.LSAN_OPTIONS || `suppressions=${path.join(repoTests, 'lsan.supp')}`,
    VELLUMORA_E2E_LOGS: artifacts,
  };
  // A test removes a variable by giving it as null.
  for (const [key, value] of Object.entries(env)) {
    if (value === null || value === undefined) delete result[key];
    else result[key] = value;
  }
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) {
    fs.mkdirSync(result[key], { recursive: true });
  }
  return result;
}

// The driver's own errors for an answer it received empty from the web view, the reply lost on
// its way from the web process: each of its commands that reads the page says "Could not parse"
// and what it read.
const kLostAnswer = /^Could not parse [a-zA-Z ]+$/m;

// Every command of `driver` whose answer was lost is sent once more, a reading taken again, and
// `lost` is told its name; answers `driver`.
const rereadLost = (command) => repaired('rereads', `the driver lost the answer to ${command}; sent again`);

export function resendLostAnswers(driver, lost = rereadLost) {
  const execute = driver.execute.bind(driver);
  driver.execute = async (command) => {
    try {
      return await execute(command);
    } catch (e) {
      if (!kLostAnswer.test(e?.message ?? '')) throw e;
      lost(command.getName());
      return execute(command);
    }
  };
  return driver;
}

// One driver on `port`, attached to the program's inspector, with a session on its window; the
// attempt is given up after `ms` (the driver itself would wait for ever).
async function attachDriver({ port, inspector, artifacts, program, ms, env }) {
  const driverProcess = start(
    'WebKitWebDriver',
    ['--host=local', `--port=${port}`, `--target=127.0.0.1:${inspector}`],
    { env, logFile: path.join(artifacts, 'driver.log') },
  );
  fs.appendFileSync(path.join(artifacts, 'driver.log'), `-- driver on port ${port}\n`);
  const server = `http://127.0.0.1:${port}`;
  try {
    await waitFor(
      async () => {
        if (exited(driverProcess)) {
          // Most often because another process took its port first.
          throw Object.assign(new Error('WebKitWebDriver ended'), { portTaken: true });
        }
        const who = listener(driverProcess.pid, port);
        if (who === 'other') {
          throw Object.assign(new Error(`port ${port} was taken by another process`), {
            portTaken: true,
          });
        }
        if (who === 'none') return false;
        try {
          const r = await fetch(`${server}/status`);
          return r.ok && (await r.json()).value?.ready;
        } catch {
          return false;
        }
      },
      { ms: 10000, what: 'WebKitWebDriver to listen' },
    );
    const caps = new Capabilities();
    // The driver checks this against the name the program gives its automation sessions.
    caps.set('browserName', 'Vellumora');
    const built = new Builder().usingServer(server).withCapabilities(caps).build();
    built.catch(() => {});
    let settled = false;
    const givenUp = waitFor(() => settled || exited(program), { ms, what: 'a driver session' })
      .then(() => {
        if (settled) return;
        throw new Error(`the program ended with ${program.exitCode ?? program.signalCode}`);
      });
    givenUp.catch(() => {});
    try {
      const driver = resendLostAnswers(await Promise.race([built, givenUp]));
      return { driver, driverProcess, server };
    } finally {
      settled = true;
    }
  } catch (e) {
    await endGroupAndWait(driverProcess);
    throw e;
  }
}

// The page's first-run companions and the local-storage entries with which a returning learner
// has them marked done. A fresh root's page storage is empty, so each run starts as a returning
// learner: the program puts these entries into the page's storage before its scripts run, keeping
// entries already there (VELLUMORA_E2E_PAGE_STORAGE, honoured only with "--automation"). A test
// that is about a companion names it in `firstRun` and sees it as on a first start.
export const kFirstRunMarks = {
  wizard: { first_run_model_wizard_done: '1' },
  // A learner who saw the tour gets an expanded sidebar by default: keep it as a new one's.
  tour: { 'app-onboarding-seen-v1': '1', 'app-nav-expanded': '0' },
};

export function firstRunEnv(show = []) {
  const seed = {};
  for (const [companion, marks] of Object.entries(kFirstRunMarks)) {
    if (!show.includes(companion)) Object.assign(seed, marks);
  }
  return { VELLUMORA_E2E_PAGE_STORAGE: JSON.stringify(seed) };
}

// Starts everything and returns once the driver has a session on the program's window.
// `args` are added after "--automation"; `env` is added to the program's environment (a null
// value removes a variable). Without `root` the run gets a fresh one that stop() removes.
// `binary` runs another copy of the program file instead of the built one. `firstRun` names
// the first-run companions to show (kFirstRunMarks); the others start marked done.
export async function startProgram({ name, args = [], env = {}, root: givenRoot, binary, firstRun = [] } = {}) {
  const bin = binary ?? programPath();
  const artifacts = artifactsDir(name);
  const root = givenRoot ?? createRoot();
  const ownsRoot = givenRoot === undefined;
  const cleanup = [];
  const stopAll = async () => {
    while (cleanup.length) await cleanup.pop()();
  };

  try {
    // Xvfb picks a free display itself and writes its number to fd 3.
    const xvfb = start(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
      { env: sealedEnvironment(root), logFile: path.join(artifacts, 'xvfb.log'), extra: ['pipe'] },
    );
    cleanup.push(() => endGroupAndWait(xvfb));
    const display = `:${await firstLine(xvfb, xvfb.stdio[3], 'Xvfb')}`;

    // The local model server's stand-in listens on a port of its own: 8081 may be a learner's.
    const localServer = { VELLUMORA_LOCAL_SERVER_PORT: String(await lastingPort()) };
    const programEnv = programEnvironment({
      root,
      display,
      artifacts,
      env: { ...localServer, ...firstRunEnv(firstRun), ...env },
    });
    const password = fs.readFileSync(path.join(root, 'keyring-password'), 'utf8');
    const bus = start('dbus-run-session', ['--', path.join(here, 'session-bus.sh')], {
      // Run in the temporary folder: a development build reads .env files from where it starts.
      cwd: root,
      env: { ...programEnv, VELLUMORA_E2E_KEYRING_PASSWORD: password },
      stdin: 'pipe',
      stdout: 'pipe',
      logFile: path.join(artifacts, 'bus.log'),
    });
    cleanup.push(async () => {
      bus.stdin.end();
      await endGroupAndWait(bus);
    });
    programEnv.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus, bus.stdout, 'the session bus');

    const note = (text) => fs.appendFileSync(path.join(artifacts, 'driver.log'), `-- ${text}\n`);
    // What the page reports goes to the program's output; the suite fails on what no test expects.
    watchOutput(path.join(artifacts, 'program.log'));
    let program;
    let programExit;
    let inspector;
    for (let attempt = 1; !program; ++attempt) {
      inspector = await freePort();
      programEnv.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${inspector}`;
      // The program's own output (and any sanitizer report) ends up in program.log.
      const started = start(bin, ['--automation', ...args], {
        cwd: root,
        env: programEnv,
        logFile: path.join(artifacts, 'program.log'),
      });
      const ended = once(started, 'exit').then(([code, signal]) => code ?? signal);
      const who = await waitFor(
        () => {
          if (exited(started)) throw new Error(`the program ended with ${started.exitCode}`);
          const w = listener(started.pid, inspector);
          return w !== 'none' && w;
        },
        { ms: 60000, what: "the program's inspector" },
      ).catch(async (e) => {
        await endGroupAndWait(started);
        throw e;
      });
      note(`program ${started.pid} on display ${display}, inspector port ${inspector}: ${who}`);
      if (who === 'ours') {
        program = started;
        programExit = ended;
      } else {
        note(`inspector port ${inspector} was taken by another process; starting again`);
        await endGroupAndWait(started);
        if (attempt === 3) throw new Error('no free port for the inspector');
      }
    }
    cleanup.push(() => endGroupAndWait(program));

    // The driver talks to the program's inspector by --target; the variable is the program's.
    const driverEnv = { ...programEnv };
    delete driverEnv.WEBKIT_INSPECTOR_SERVER;
    let attached;
    for (let attempt = 1; !attached; ++attempt) {
      try {
        attached = await attachDriver({
          port: await freePort(),
          inspector,
          artifacts,
          program,
          ms: 30000,
          env: driverEnv,
        });
      } catch (e) {
        if (!e.portTaken || attempt === 3) {
          if (!exited(program)) dumpThreads(program.pid, path.join(artifacts, 'program-threads.txt'), driverEnv);
          throw e;
        }
        note(`attempt ${attempt}: ${e.message}`);
      }
    }
    const { driver, driverProcess, server } = attached;
    let quit = false;
    // The driver may never answer the end of its session (it waits for the window to close);
    // the processes are ended after it either way.
    const quitDriver = async () => {
      if (quit) return;
      quit = true;
      let timer;
      await Promise.race([
        driver.quit().catch(() => {}),
        new Promise((r) => (timer = setTimeout(r, 15000))),
      ]);
      clearTimeout(timer);
    };
    cleanup.push(() => endGroupAndWait(driverProcess));
    cleanup.push(quitDriver);

    return {
      driver,
      root,
      home: programEnv.HOME,
      artifacts,
      server,
      env: programEnv,
      program,
      // The program's exit status once it has ended, otherwise undefined.
      exitStatus: () => (exited(program) ? (program.exitCode ?? program.signalCode) : undefined),
      // Launches the program once more, as the desktop does when a browser opens a link of its
      // scheme: the same bus, display and HOME, so it hands `args` to the running program and
      // ends. Resolves with its exit status; it is ended if it still runs after `ms`.
      async launchAgain(args, { ms = 30000 } = {}) {
        const later = start(bin, args, {
          cwd: root,
          env: programEnv,
          logFile: path.join(artifacts, 'later-launch.log'),
        });
        const status = once(later, 'exit').then(([code, signal]) => code ?? signal);
        const timer = setTimeout(() => endGroup(later, 'SIGKILL'), ms);
        try {
          return await status;
        } finally {
          clearTimeout(timer);
        }
      },
      // Closes the window through the driver, which ends the program, and returns its exit status.
      async close() {
        await driver.close().catch(() => {});
        await quitDriver();
        const timer = setTimeout(() => endGroup(program, 'SIGKILL'), 20000);
        const status = await programExit;
        clearTimeout(timer);
        return status;
      },
      // Ends everything that is still running and removes the temporary folders it made.
      async stop() {
        await stopAll();
        const log = path.join(programEnv.XDG_DATA_HOME, 'com.vellumora.player', 'logs');
        const file = path.join(log, 'vellumora.log');
        if (fs.existsSync(file)) fs.copyFileSync(file, path.join(artifacts, 'vellumora.log'));
        if (ownsRoot) removeRoot(root);
      },
    };
  } catch (e) {
    await stopAll();
    if (ownsRoot) removeRoot(root);
    throw new Error(`${e.message} (logs in ${artifacts})`, { cause: e });
  }
}
