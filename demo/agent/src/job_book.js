'use strict';
// The simulated print jobs: those in progress live in memory (a killed agent loses them, as a
// real one would), the count of finished ones in a small state file in the data folder.

const fs = require('fs');
const path = require('path');

const stateName = 'demo-agent.json';

class JobBook {
  constructor(dataDir, log) {
    this.stateFile = path.join(dataDir, stateName);
    this.log = log;
    this.jobs = new Map();
    this.nextId = 1;
    this.printed = this.loadPrinted();
  }

  // A missing file is a first run; an unreadable one is reported and counted from zero.
  loadPrinted() {
    let text;
    try {
      text = fs.readFileSync(this.stateFile, 'utf8');
    } catch (err) {
      if (err.code !== 'ENOENT') this.log(`State file ${this.stateFile} not read: ${err.message}`);
      return 0;
    }
    try {
      const printed = JSON.parse(text).Printed;
      if (Number.isSafeInteger(printed) && printed >= 0) return printed;
    } catch (err) {
      // reported below, like a value of the wrong kind
    }
    this.log(`State file ${this.stateFile} holds no count of printed jobs; counting from 0`);
    return 0;
  }

  // Written beside and renamed, so that a kill in the middle leaves the old count, never half a file.
  savePrinted() {
    const temp = `${this.stateFile}.tmp`;
    try {
      fs.writeFileSync(temp, JSON.stringify({ Printed: this.printed }) + '\n');
      fs.renameSync(temp, this.stateFile);
    } catch (err) {
      this.log(`State file ${this.stateFile} not written: ${err.message}`);
    }
  }

  start() {
    const job = { Id: this.nextId++, Started: new Date().toISOString() };
    this.jobs.set(job.Id, job);
    return job;
  }

  // The finished job, or undefined when no job in progress has this id.
  finish(id) {
    const job = this.jobs.get(id);
    if (job === undefined) return undefined;
    this.jobs.delete(id);
    this.printed += 1;
    this.savePrinted();
    return job;
  }

  get printing() {
    return this.jobs.size;
  }

  list() {
    return [...this.jobs.values()];
  }
}

module.exports = { JobBook, stateName };
