// Stand-in page until the front end is built: shows the product name and version and the last
// event pushed by the back end, through the bridge the shell injects as window.__VELLUMORA__.
const root = document.getElementById('root');
const title = document.createElement('h1');
title.textContent = 'Vellumora';
const version = document.createElement('p');
const last = document.createElement('p');
root.append(title, version, last);

const shell = window.__VELLUMORA__;
if (shell) {
  shell.invoke('plugin:app|version', {}).then(
    (v) => { version.textContent = `Version ${v}`; },
    (e) => { version.textContent = String(e); });
  shell.listen('navigate', (e) => { last.textContent = `navigate: ${JSON.stringify(e.payload)}`; });
  window.__vellumoraPageReady = true;
}
