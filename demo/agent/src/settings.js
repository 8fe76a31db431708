'use strict';
// What the launcher tells the agent through its environment, with the defaults of a run by hand.

const fs = require('fs');
const path = require('path');

const appDir = path.join(__dirname, '..');
const languages = ['de', 'en', 'fr', 'es', 'it', 'nl'];

// The launcher compares member names without regard to case; so does the agent.
function memberIgnoringCase(object, name) {
  const key = Object.keys(object).find((k) => k.toLowerCase() === name);
  return key === undefined ? undefined : object[key];
}

function ownVersion() {
  const manifest = JSON.parse(fs.readFileSync(path.join(appDir, 'package.json'), 'utf8'));
  const version = memberIgnoringCase(manifest, 'version');
  return typeof version === 'string' && version !== '' ? version : 'unknown';
}

// A port given but unusable is an error: listening elsewhere would hide it from the launcher.
function portFrom(text) {
  if (text === undefined || text === '') return 8090;
  if (!/^[0-9]{1,5}$/.test(text) || Number(text) < 1 || Number(text) > 65535) {
    throw new Error(`KLV_PORT is not a port number: ${JSON.stringify(text)}`);
  }
  return Number(text);
}

function readSettings(env) {
  return {
    version: ownVersion(),
    port: portFrom(env.KLV_PORT),
    dataDir: path.resolve(env.KLV_DATA || path.join(appDir, 'data')),
    lang: languages.includes(env.KLV_LANG) ? env.KLV_LANG : 'en',
    platform: env.KLV_PLATFORM || process.platform,
    ffmpeg: env.KLV_FFMPEG || '',
  };
}

module.exports = { readSettings, portFrom };
