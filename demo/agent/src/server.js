'use strict';
// The demo agent: a stand-in for the printing agent that the launcher starts and supervises. It
// serves the web console, the health answer and simulated print jobs on the loopback addresses,
// and writes a line per request to standard output (the launcher's agent.log).

const fs = require('fs');
const http = require('http');
const { JobBook } = require('./job_book');
const { makeHandler } = require('./routes');
const { readSettings } = require('./settings');

function log(text) {
  process.stdout.write(`${new Date().toISOString()} ${text}\n`);
}

// Resolves with the server once it listens, rejects with the error that kept it from listening.
function listen(handler, host, port) {
  return new Promise((resolve, reject) => {
    const server = http.createServer(handler);
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server);
    });
  });
}

// One line per answered request, with the path only: a query may hold anything.
function logged(handler) {
  return (req, res) => {
    res.on('finish', () => {
      const path = req.url.split('?')[0].slice(0, 200);
      log(`${req.method} ${JSON.stringify(path).slice(1, -1)} ${res.statusCode}`);
    });
    handler(req, res);
  };
}

async function main() {
  const settings = readSettings(process.env);
  fs.mkdirSync(settings.dataDir, { recursive: true });
  const book = new JobBook(settings.dataDir, log);
  const handler = logged(makeHandler(settings, book));

  // 127.0.0.1 is where the launcher probes: without it the agent has failed and ends, so that
  // the launcher starts it again. Browsers may resolve localhost to ::1 first; a machine
  // without IPv6 simply lacks that address.
  await listen(handler, '127.0.0.1', settings.port);
  const addresses = [`127.0.0.1:${settings.port}`];
  try {
    await listen(handler, '::1', settings.port);
    addresses.push(`[::1]:${settings.port}`);
  } catch (err) {
    log(`Not listening on [::1]:${settings.port}: ${err.message}`);
  }
  log(`Demo agent ${settings.version} listening on ${addresses.join(' and ')}, data ${settings.dataDir}`);
}

main().catch((err) => {
  log(`Demo agent not started: ${err.message}`);
  process.exit(1);
});
