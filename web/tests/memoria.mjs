// The tab's memory over a long generator run, in Debian's headless Chromium: a run without a
// generation limit is started on a 400-strategy bank, and for ORVANTA_MINUTOS minutes (or the
// first argument; 10 if neither) a user goes back and forth between the generator, the bank and
// a strategy while the page polls. After each round of clicks (about 15 s) and a forced garbage
// collection, the JS heap and the renderer's node and listener counts are sampled. It fails when the heap at the end is more
// than MARGEN above the heap at the end of the first minute, when the nodes keep growing, or when
// a poll of the state waits longer than the limits below while the views redraw.
//
// Run by CTest from the repository root with ORVANTA_ANFITRION (the test host).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { Anfitrion } from "./anfitrion.mjs";

// The longest wait for an event the walk expects: a cap for a loaded machine or a sanitizer
// build, never a pause.
const PLAZO = 180000;

const CHROMIUM = "/usr/bin/chromium";
const BANCO = 400;
const MINUTOS = Number(process.argv[2] ?? process.env.ORVANTA_MINUTOS ?? 10);
const ACCION = 5000;  // ms between a user's clicks
// The heap after a GC may end this much above its size at the end of the first minute: 20 % of
// it, but never less than 2 MB, since the run's own history (best and mean score of every
// generation, in the state and the chart) grows by design and a small heap would make 20 % a
// few hundred KB.
const MARGEN = (base) => Math.max(0.2 * base, 2 * 1024 * 1024);
// The page polls one second after the last poll ended. The gap from one poll's start to the
// next is that second, the request and every view's redraw: blocked views show here. The
// limits leave room for a loaded machine and grow with the load of one busier than its cores
// (every wait there stretches alike); a blocked loop misses them by seconds.
const HUECO_MAX = 3000;    // ms from one poll's start to the next
const PETICION_MAX = 1500; // ms from a poll's request to its full reply

assert.ok(MINUTOS >= 2, "hacen falta al menos 2 minutos: el primero es la base");
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
const anfitrion = new Anfitrion(process.env.ORVANTA_ANFITRION, "orvanta_memoria_");
const perfil = mkdtempSync(join(tmpdir(), "orvanta_chromium_"));
let contexto = null;

const MB = (b) => (b / 1024 / 1024).toFixed(2) + " MB";

async function medirMemoria() {
  contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: CHROMIUM, headless: true, viewport: { width: 1280, height: 800 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  contexto.setDefaultTimeout(PLAZO);
  const errores = [];
  const pagina = contexto.pages()[0] || (await contexto.newPage());
  pagina.on("pageerror", (e) => errores.push(String(e)));
  pagina.on("console", (m) => { if (m.type() === "error" || m.type() === "warning") errores.push(`${m.type()}: ${m.text()}`); });

  // Each poll of the state: when it was asked for and how long its reply took.
  const sondeos = [];
  const abiertos = new Map();
  contexto.on("request", (r) => {
    if (!r.url().endsWith("/api/estado")) return;
    const s = { t: Date.now(), dura: null };
    sondeos.push(s);
    abiertos.set(r, s);
  });
  contexto.on("requestfinished", (r) => {
    const s = abiertos.get(r);
    if (s) { s.dura = Date.now() - s.t; abiertos.delete(r); }
  });

  await pagina.goto(anfitrion.base + "/");
  const generador = pagina.getByRole("region", { name: "Generador" });
  await generador.getByLabel("Mercado", { exact: true }).locator("option").first().waitFor({ state: "attached" });
  await pagina.getByLabel("Clase", { exact: true }).selectOption({ label: "Divisas" });
  await generador.getByLabel("Mercado", { exact: true }).selectOption("EURUSD");
  await pagina.getByLabel("Marco temporal", { exact: true }).selectOption("1h");
  await pagina.getByLabel("Población", { exact: true }).fill("20");
  await pagina.getByLabel("Generaciones (0: sin límite)", { exact: true }).fill("0");
  await pagina.getByRole("button", { name: "Iniciar" }).click();
  await pagina.getByText("Generador en marcha.").waitFor();
  await pagina.waitForFunction(() => window.Orvanta.graficos.historia?.data[0].length >= 2, null, { timeout: PLAZO });

  const cdp = await contexto.newCDPSession(pagina);
  await cdp.send("Performance.enable");
  const muestra = async (t) => {
    await cdp.send("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    const { metrics } = await cdp.send("Performance.getMetrics");
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    const enDocumento = await pagina.evaluate(() => {
      let n = 1;
      for (const w = document.createTreeWalker(document); w.nextNode();) n++;
      return n;
    });
    return { t, heap: usedSize, nodos: m.Nodes, oyentes: m.JSEventListeners, enDocumento,
             generacion: await pagina.evaluate(() => window.Orvanta.estado?.estado?.generacion ?? null) };
  };

  // The user's round, one click every 5 s: the generator, the bank sorted by one of its
  // columns, a strategy opened from the bank. A sample closes each round, so every sample is
  // taken at the same point of it; the strategies opened turn over four, and samples four
  // rounds apart have the same one open and the same rows laid out.
  const nav = (n) => pagina.getByRole("navigation").getByRole("button", { name: n, exact: true }).click();
  const banco = pagina.getByRole("table", { name: "Estrategias del banco" });
  const COLUMNAS = ["ci_anual", "id", "pf", "ops"];
  const ABIERTAS = ["G00001", "G00038", "G00075", "G00112"];
  async function ronda(k) {
    await nav("Generador");
    await esperar(ACCION);
    await nav("Banco");
    await banco.getByRole("row").nth(1).waitFor();
    const orden = banco.locator(`button.orden[data-columna="${COLUMNAS[k % COLUMNAS.length]}"]`);
    if (await orden.count()) await orden.click();
    await esperar(ACCION);
    const id = ABIERTAS[k % ABIERTAS.length];
    await banco.getByRole("row").filter({ hasText: id }).getByRole("button", { name: /^Abrir/ }).click();
    await pagina.getByRole("heading", { name: new RegExp("^Estrategia " + id) }).waitFor();
    await pagina.waitForFunction(() => !/^Calculando/.test(document.querySelector("#vista-estrategia .aviso.espera")?.textContent ?? ""),
                                 null, { timeout: PLAZO });
    await esperar(ACCION);
  }

  const muestras = [];
  const inicio = Date.now();
  const fin = inicio + MINUTOS * 60000;
  console.log(`Memoria de la pestaña durante ${MINUTOS} min de generador, una muestra por ronda tras recoger basura:`);
  const linea = (m) => console.log(`  ${(m.t / 1000).toFixed(0).padStart(4)} s  gen ${String(m.generacion).padStart(4)}  heap ${MB(m.heap)}  ` +
                                   `nodos ${m.nodos} (en el documento ${m.enDocumento}, fuera ${m.nodos - m.enDocumento})  oyentes ${m.oyentes}`);
  for (let k = 0; Date.now() < fin || k % ABIERTAS.length !== 0; k++) {
    await ronda(k);
    const m = await muestra(Date.now() - inicio);
    muestras.push(m);
    linea(m);
  }
  // The first minute's sample and the last one, at the same point of the turn.
  const minuto = muestras.find((m, i) => (i + 1) % ABIERTAS.length === 0 && m.t >= 55000) ?? muestras[ABIERTAS.length - 1];
  const ultima = muestras.at(-1);
  const crecido = ultima.heap - minuto.heap;
  console.log(`Heap tras 1 min: ${MB(minuto.heap)}; al final: ${MB(ultima.heap)} (${crecido >= 0 ? "+" : ""}${MB(crecido)}, margen ${MB(MARGEN(minuto.heap))})`);
  console.log(`Nodos tras 1 min: ${minuto.nodos} (fuera del documento ${minuto.nodos - minuto.enDocumento}); ` +
              `al final: ${ultima.nodos} (fuera ${ultima.nodos - ultima.enDocumento}); máximo ${Math.max(...muestras.map((m) => m.nodos))}`);

  // Polls: gaps between starts and the reply times, leaving out the last one still open.
  const huecos = sondeos.slice(1).map((s, i) => s.t - sondeos[i].t).filter((h) => h > 0);
  const respuestas = sondeos.map((s) => s.dura).filter((d) => d != null);
  const peorHueco = Math.max(...huecos), peorRespuesta = Math.max(...respuestas);
  const orden = [...huecos].sort((a, b) => a - b);
  console.log(`Sondeos: ${sondeos.length}; hueco entre sondeos mediana ${orden[orden.length >> 1]} ms, peor ${peorHueco} ms; ` +
              `respuesta peor ${peorRespuesta} ms`);

  assert.deepEqual(errores, [], "errores en la consola de la página");
  assert.ok(ultima.generacion > minuto.generacion, "el generador no avanzó");
  assert.ok(crecido <= MARGEN(minuto.heap), `el heap crece ${MB(crecido)} desde el primer minuto`);
  // Same round, same strategy open: the same nodes, give or take a near-miss line; nodes kept
  // alive outside the document are what a leak leaves behind.
  const fuera = (m) => m.nodos - m.enDocumento;
  assert.ok(ultima.enDocumento - minuto.enDocumento <= 50, `el documento crece: ${minuto.enDocumento} nodos tras 1 min, ${ultima.enDocumento} al final`);
  assert.ok(fuera(ultima) - fuera(minuto) <= 200, `nodos fuera del documento: ${fuera(minuto)} tras 1 min, ${fuera(ultima)} al final`);
  const carga = anfitrion.carga;
  assert.ok(peorHueco <= HUECO_MAX * carga, `un sondeo esperó ${peorHueco} ms tras el anterior (carga ${carga.toFixed(1)} por núcleo)`);
  assert.ok(peorRespuesta <= PETICION_MAX * carga, `un sondeo tardó ${peorRespuesta} ms en responder (carga ${carga.toFixed(1)} por núcleo)`);
}

let fallo = null;
try {
  await anfitrion.arrancar(["--fixtura", String(BANCO)]);
  await medirMemoria();
} catch (e) {
  fallo = e;
  console.error(anfitrion.registro());
}
try { await contexto?.close(); } catch { /* already gone */ }
await anfitrion.parar();
rmSync(perfil, { recursive: true, force: true });
if (fallo) {
  console.error(fallo);
  process.exit(1);
}
console.log("Memoria estable.");
