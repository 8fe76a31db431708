'use strict';
// The agent's HTTP answers: the console page, its JSON state, the health answer the launcher
// probes, and the print job commands.

const fs = require('fs');
const { consolePage } = require('./console_page');

// The commands take no body; anything longer than this is refused unread.
const bodyLimit = 1024;

const greetings = {
  de: 'Der Druckagent läuft.',
  en: 'The printing agent is running.',
  fr: "L'agent d'impression est en marche.",
  es: 'El agente de impresión está en marcha.',
  it: "L'agente di stampa è in esecuzione.",
  nl: 'De printagent draait.',
};

function sendJson(res, status, value, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', ...headers });
  res.end(JSON.stringify(value) + '\n');
}

function sendError(res, status, text, headers = {}) {
  sendJson(res, status, { Error: text }, headers);
}

// A page of another site may send a POST to the loopback agent; only the console's own origins
// (or a client that names none, such as curl) may change its jobs.
function trustedOrigin(origin, port) {
  if (origin === undefined) return true;
  const allowed = ['localhost', '127.0.0.1', '[::1]'].map((host) => `http://${host}:${port}`);
  return allowed.includes(origin);
}

// Reads the (empty) body within the limit, then calls next; a longer one gets 413, and the
// connection is closed after the answer rather than read to its end.
function withSmallBody(req, res, next) {
  let received = 0;
  const refuse = () => {
    req.removeAllListeners('data');
    req.pause();
    sendError(res, 413, `a request body is limited to ${bodyLimit} bytes`, { Connection: 'close' });
  };
  if (Number(req.headers['content-length'] || 0) > bodyLimit) return refuse();
  req.on('data', (chunk) => {
    received += chunk.length;
    if (received > bodyLimit) refuse();
  });
  req.on('end', () => {
    if (received <= bodyLimit) next();
  });
}

function makeRoutes(settings, book) {
  const state = () => ({
    Version: settings.version,
    Data: settings.dataDir,
    Lang: settings.lang,
    Greeting: greetings[settings.lang],
    Platform: settings.platform,
    Ffmpeg: settings.ffmpeg,
    FfmpegPresent: settings.ffmpeg !== '' && fs.existsSync(settings.ffmpeg),
    Printing: book.printing,
    Printed: book.printed,
    Jobs: book.list(),
  });
  const page = consolePage();

  return [
    {
      pattern: /^\/$/,
      GET: (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
        res.end(page);
      },
    },
    {
      pattern: /^\/health$/,
      GET: (req, res) => sendJson(res, 200, { Printing: book.printing, Version: settings.version }),
    },
    { pattern: /^\/state$/, GET: (req, res) => sendJson(res, 200, state()) },
    {
      pattern: /^\/jobs$/,
      GET: (req, res) => sendJson(res, 200, { Jobs: book.list() }),
      POST: (req, res) => sendJson(res, 201, { Job: book.start(), Printing: book.printing }),
    },
    {
      pattern: /^\/jobs\/([^/]+)\/finish$/,
      POST: (req, res, match) => {
        // Only a plain decimal id names a job; "1e0" or "01" are not another spelling of job 1.
        const id = /^[1-9][0-9]{0,14}$/.test(match[1]) ? Number(match[1]) : undefined;
        const job = id === undefined ? undefined : book.finish(id);
        if (job === undefined) return sendError(res, 404, `no print job ${match[1]} in progress`);
        sendJson(res, 200, { Job: job, Printing: book.printing, Printed: book.printed });
      },
    },
  ];
}

// The request handler: one route per path, 404 for other paths, 405 for other methods.
function makeHandler(settings, book) {
  const routes = makeRoutes(settings, book);
  return (req, res) => {
    let pathname;
    try {
      pathname = new URL(req.url, 'http://localhost').pathname;
    } catch (err) {
      return sendError(res, 400, 'unreadable request target');
    }
    for (const route of routes) {
      const match = route.pattern.exec(pathname);
      if (!match) continue;
      const method = req.method === 'HEAD' ? 'GET' : req.method;
      const handler = route[method];
      if (!handler) {
        const allow = ['GET', 'POST'].filter((m) => route[m]).map((m) => (m === 'GET' ? 'GET, HEAD' : m));
        return sendError(res, 405, `${req.method} is not allowed here`, { Allow: allow.join(', ') });
      }
      if (method === 'GET') return handler(req, res, match);
      return withSmallBody(req, res, () => {
        if (!trustedOrigin(req.headers.origin, settings.port)) {
          return sendError(res, 403, 'commands are taken from the console only');
        }
        handler(req, res, match);
      });
    }
    sendError(res, 404, `nothing at ${pathname}`);
  };
}

module.exports = { makeHandler, bodyLimit };
