// The test host as the browser tests use it: a data folder of its own written by the host's
// fixture orders, its server on a free port of 127.0.0.1, and its closing from the page's own
// action, with any task it started and left behind killed.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, openSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// The most a machine's load may stretch a timed limit: a program that hogs the machine must not
// buy itself room that way.
const CARGA_MAX = 4;

export function puertoLibre() {
  return new Promise((hecho, mal) => {
    const s = createServer();
    s.once("error", mal);
    s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => hecho(p)); });
  });
}

export class Anfitrion {
  constructor(programa, prefijo) {
    assert.ok(programa, "falta ORVANTA_ANFITRION");
    this.programa = programa;
    this.datos = mkdtempSync(join(tmpdir(), prefijo));
    this.carpeta = realpathSync(this.datos);
    this.entorno = { ...process.env, ORVANTA_DATOS: this.datos };
    this.carga = 1;
    this.servidor = null;
    this.puerto = 0;
    this.base = "";
    this.token = "";
  }

  // Writes each fixture (the host's arguments, e.g. ["--fixtura", "400"]) and starts the server.
  // `carga`: how much longer than on an idle machine a timed step may take, from the load per
  // core taken before anything of the host runs (its own work would count otherwise), 1 to
  // CARGA_MAX.
  async arrancar(...fixturas) {
    this.carga = Math.min(CARGA_MAX, Math.max(1, loadavg()[0] / cpus().length));
    for (const orden of fixturas) {
      const f = spawnSync(this.programa, orden, { env: this.entorno, encoding: "utf8" });
      assert.equal(f.status, 0, `${orden.join(" ")}: ${f.stderr}`);
    }
    // The port was free when chosen; if another process takes it before ours listens, ours
    // exits and starts again on another.
    for (let intento = 1; ; intento++) {
      this.puerto = await puertoLibre();
      this.base = `http://127.0.0.1:${this.puerto}`;
      const log = openSync(join(this.datos, "servidor.log"), "a");
      this.servidor = spawn(this.programa, ["--puerto", String(this.puerto)], { env: this.entorno, stdio: ["ignore", log, log] });
      if (await this.escuchando()) break;
      assert.ok(intento < 3 && this.servidor.exitCode !== null, "el servidor no arrancó:\n" + this.registro());
    }
    this.token = readFileSync(join(this.datos, ".token"), "utf8").trim();
  }

  // Whether the server answers; false when it ended before (its port taken). A sanitizer
  // build on a loaded machine can take a while to listen.
  async escuchando() {
    for (const fin = Date.now() + 120000; Date.now() < fin && this.servidor.exitCode === null; await esperar(100)) {
      try {
        const r = await fetch(this.base + "/api/estado");
        if (r.ok && (await r.json()).mercados) return true;
      } catch { /* not listening yet */ }
    }
    return false;
  }

  registro() {
    try { return readFileSync(join(this.datos, "servidor.log"), "utf8").slice(-3000); } catch { return ""; }
  }

  // The live processes (no zombies) working in this data folder, where the host starts every
  // task, each with its command line. Nothing else of a process is read, and one that ends
  // while it is looked at is passed over.
  procesos() {
    const r = [];
    for (const nombre of readdirSync("/proc")) {
      if (!/^\d+$/.test(nombre)) continue;
      try {
        if (readlinkSync(`/proc/${nombre}/cwd`) !== this.carpeta) continue;
        if (/^\d+ \(.*\) Z/s.test(readFileSync(`/proc/${nombre}/stat`, "utf8"))) continue;
        r.push({ pid: +nombre, orden: readFileSync(`/proc/${nombre}/cmdline`, "utf8").replaceAll("\0", " ").trim() });
      } catch { /* gone meanwhile, or not ours to read */ }
    }
    return r;
  }

  // Closes the server, kills the tasks still running and removes the data folder; returns the
  // tasks that were still running, for the tests that require none.
  async parar() {
    if (this.servidor && this.servidor.exitCode === null) {
      try {
        await fetch(this.base + "/api/accion", { method: "POST", headers: { "X-Token": this.token },
                                                 body: JSON.stringify({ accion: "salir" }) });
      } catch { /* it may close the connection while shutting down */ }
      for (let i = 0; i < 100 && this.servidor.exitCode === null; i++) await esperar(100);
      if (this.servidor.exitCode === null) this.servidor.kill("SIGKILL");
    }
    // The server signals its tasks as it closes and does not wait for them: a task still ending
    // (seconds under the sanitizers) is given 10 s; one that outlives them was never stopped.
    let quedan = this.procesos();
    for (let i = 0; quedan.length && i < 100; i++) {
      await esperar(100);
      quedan = this.procesos();
    }
    for (let i = 0, vivos = quedan; vivos.length && i < 100; i++, vivos = this.procesos()) {
      for (const { pid } of vivos) {
        try { process.kill(-pid, "SIGKILL"); } catch {}
        try { process.kill(pid, "SIGKILL"); } catch {}
      }
      await esperar(100);
    }
    rmSync(this.datos, { recursive: true, force: true });
    return quedan.map(({ pid, orden }) => `${pid} (${orden})`);
  }
}

// axe-core over the page as it stands: its serious and critical findings, one line each.
export async function hallazgosGraves(pagina) {
  if (!(await pagina.evaluate(() => !!window.axe)))
    await pagina.addScriptTag({ content: readFileSync("node_modules/axe-core/axe.min.js", "utf8") });
  return pagina.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).map((n) => n.target.join(" ")).join(" | ")}`);
  });
}
