'use strict';
// The web console: one self-contained page (no external assets) that reads /state and sends the
// job commands with fetch. Every value reaches the page through textContent, never as markup.

const page = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kelvarine demo agent</title>
<style>
  body { font-family: system-ui, sans-serif; margin: 2rem auto; max-width: 46rem; color: #1d2733; background: #f4f6f8; }
  h1 { font-size: 1.5rem; margin-bottom: 0.2rem; }
  #greeting { color: #3c6e47; margin-top: 0; }
  section { background: #fff; border: 1px solid #d5dbe1; border-radius: 8px; padding: 1rem 1.25rem; margin-bottom: 1rem; }
  dl { display: grid; grid-template-columns: max-content 1fr; gap: 0.35rem 1rem; margin: 0; }
  dt { font-weight: 600; }
  dd { margin: 0; font-family: ui-monospace, monospace; word-break: break-all; }
  button { font: inherit; padding: 0.35rem 0.9rem; border-radius: 6px; border: 1px solid #2f5d8a; background: #3a73aa; color: #fff; cursor: pointer; }
  button.finish { background: #fff; color: #2f5d8a; }
  ul { list-style: none; padding: 0; margin: 0.75rem 0 0; }
  li { display: flex; justify-content: space-between; align-items: center; padding: 0.4rem 0; border-top: 1px solid #e6eaee; }
  #error { color: #a33; }
  #error:empty { display: none; }
</style>
</head>
<body>
<h1>Kelvarine demo agent <span id="version"></span></h1>
<p id="greeting"></p>
<section>
  <dl>
    <dt>Data folder</dt><dd id="data"></dd>
    <dt>Language</dt><dd id="lang"></dd>
    <dt>Platform</dt><dd id="platform"></dd>
    <dt>ffmpeg</dt><dd id="ffmpeg"></dd>
    <dt>Jobs printed</dt><dd id="printed"></dd>
  </dl>
</section>
<section>
  <button id="start-job" type="button">Start a print job</button>
  <span id="printing"></span>
  <ul id="jobs"></ul>
  <p id="error"></p>
</section>
<script>
'use strict';
const show = (id, text) => { document.getElementById(id).textContent = text; };

function showJobs(jobs) {
  const list = document.getElementById('jobs');
  list.replaceChildren(...jobs.map((job) => {
    const item = document.createElement('li');
    const label = document.createElement('span');
    label.textContent = 'Print job ' + job.Id + ', started ' + new Date(job.Started).toLocaleTimeString();
    const finish = document.createElement('button');
    finish.type = 'button';
    finish.className = 'finish';
    finish.textContent = 'Finish';
    finish.addEventListener('click', () => command('/jobs/' + job.Id + '/finish'));
    item.append(label, finish);
    return item;
  }));
}

function showState(state) {
  show('version', state.Version);
  show('greeting', state.Greeting);
  show('data', state.Data);
  show('lang', state.Lang);
  show('platform', state.Platform);
  show('ffmpeg', state.Ffmpeg === '' ? '(none given)' : state.Ffmpeg + (state.FfmpegPresent ? '' : ' (missing)'));
  show('printed', String(state.Printed));
  show('printing', state.Printing === 1 ? '1 job in progress' : state.Printing + ' jobs in progress');
  showJobs(state.Jobs);
  show('error', '');
}

async function refresh() {
  try {
    const answer = await fetch('/state', { cache: 'no-store' });
    if (!answer.ok) throw new Error('state: HTTP ' + answer.status);
    showState(await answer.json());
  } catch (err) {
    show('error', 'The agent does not answer: ' + err.message);
  }
}

async function command(path) {
  try {
    const answer = await fetch(path, { method: 'POST' });
    if (!answer.ok) show('error', (await answer.json()).Error);
  } catch (err) {
    show('error', 'The agent does not answer: ' + err.message);
  }
  await refresh();
}

document.getElementById('start-job').addEventListener('click', () => command('/jobs'));
refresh();
setInterval(refresh, 3000);
</script>
</body>
</html>
`;

function consolePage() {
  return page;
}

module.exports = { consolePage };
