// The page walked in Debian's headless Chromium, as a person would: the main road of the
// generator, the bank and a strategy, and the checks that go with it. Every request and
// console message of the browser is recorded; one numbered screenshot per step of the road,
// and every view is also shot at 1920×1080 and put through axe-core's accessibility checks.
//
// Run by CTest from the repository root with ORVANTA_ANFITRION (the test host) and
// ORVANTA_CAPTURAS (where the screenshots go).
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { Anfitrion, hallazgosGraves } from "./anfitrion.mjs";

// The longest wait for an event the walk expects: a cap for a loaded machine or a sanitizer
// build, never a pause.
const PLAZO = 180000;

const ANFITRION = process.env.ORVANTA_ANFITRION;
const CAPTURAS = process.env.ORVANTA_CAPTURAS || join(tmpdir(), "orvanta_capturas");
const CHROMIUM = "/usr/bin/chromium";
const ANCHO = 1280, ALTO = 800, GRANDE = { width: 1920, height: 1080 };
const BANCO = 400;  // strategies in the walk's bank
const CAPITAL = [31, 95, 168], CAIDA = [194, 59, 48];  // the series colours of the page

const pasos = [], hallazgos = [];
const peticiones = [], consola = [], errores = [], rechazos = [], acciones = [];
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// ---------- the server and its data folder ----------

const anfitrion = new Anfitrion(ANFITRION, "orvanta_web_");
const datos = anfitrion.datos;
const perfil = mkdtempSync(join(tmpdir(), "orvanta_chromium_"));
let servidor = null, contexto = null, puerto = 0, token = "";

async function arrancar() {
  await anfitrion.arrancar(["--fixtura", String(BANCO)]);
  ({ servidor, puerto, token } = anfitrion);
}

async function parar() {
  try { await contexto?.close(); } catch { /* already gone */ }
  const quedan = await anfitrion.parar();
  rmSync(perfil, { recursive: true, force: true });
  return quedan;
}

// ---------- screenshots, decoded by the browser itself ----------

// Writes the screenshot of step n and returns its bytes.
async function captura(pagina, nombre) {
  const n = String(pasos.length + 1).padStart(2, "0");
  const archivo = join(CAPTURAS, `${n}-${nombre}.png`);
  const png = await pagina.screenshot({ path: archivo });
  pasos.push(archivo);
  return png;
}

// Size, distinct colours, and for each box how many pixels are near the given colour.
async function medir(png, cajas) {
  const p = await contexto.newPage();
  try {
    await p.setContent("<canvas></canvas>");
    return await p.evaluate(async ({ b64, cajas }) => {
      const img = new Image();
      img.src = "data:image/png;base64," + b64;
      await img.decode();
      const c = document.querySelector("canvas");
      c.width = img.width; c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      const colores = new Set();
      for (let i = 0; i < d.length; i += 4 * 7) colores.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      const enCaja = cajas.map(({ x, y, w, h, color }) => {
        let n = 0;
        for (let yy = Math.max(0, Math.floor(y)); yy < Math.min(c.height, y + h); yy++)
          for (let xx = Math.max(0, Math.floor(x)); xx < Math.min(c.width, x + w); xx++) {
            const i = (yy * c.width + xx) * 4;
            if (Math.abs(d[i] - color[0]) + Math.abs(d[i + 1] - color[1]) + Math.abs(d[i + 2] - color[2]) < 30) n++;
          }
        return n;
      });
      return { ancho: img.width, alto: img.height, colores: colores.size, enCaja };
    }, { b64: png.toString("base64"), cajas });
  } finally {
    await p.close();
  }
}

async function cajaGrafico(pagina, nombre) {
  return pagina.evaluate((n) => {
    const r = window.Orvanta.graficos[n].over.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  }, nombre);
}

async function comprobarCaptura(png, cajas = [], ancho = ANCHO, alto = ALTO) {
  const m = await medir(png, cajas);
  assert.equal(m.ancho, ancho);
  assert.equal(m.alto, alto);
  assert.ok(m.colores > 20, `captura en blanco (${m.colores} colores)`);
  m.enCaja.forEach((n, i) => assert.ok(n > 50, `el gráfico ${i} no muestra el color de su serie (${n} píxeles)`));
}

// axe-core over the page as it stands: serious and critical findings are kept for the end.
async function accesible(pagina, vista) {
  hallazgos.push(...(await hallazgosGraves(pagina)).map((m) => vista + ": " + m));
}

// A view as it stands: its screenshot at 1280×800 (checked, with the charts' colours in their
// boxes), the accessibility pass, and its screenshot at 1920×1080 once the charts have followed
// the window.
async function vista(pagina, nombre, cajas = async () => []) {
  await comprobarCaptura(await captura(pagina, nombre), await cajas());
  await accesible(pagina, nombre);
  await pagina.setViewportSize(GRANDE);
  await graficosAjustados(pagina);
  await comprobarCaptura(await captura(pagina, nombre + "-1920x1080"), await cajas(), GRANDE.width, GRANDE.height);
  await pagina.setViewportSize({ width: ANCHO, height: ALTO });
  await graficosAjustados(pagina);
}

// Waits until every chart on view has the width of its box again (the page follows the window
// after a short pause) and the browser has painted it.
async function graficosAjustados(pagina) {
  await pagina.waitForFunction(() => Object.values(window.Orvanta.graficos).every((u) => {
    const caja = u?.root?.parentElement;
    if (!caja || !caja.isConnected || caja.offsetParent === null) return true;
    const e = getComputedStyle(caja);
    const ancho = caja.clientWidth - parseFloat(e.paddingLeft || 0) - parseFloat(e.paddingRight || 0);
    return Math.abs(Math.max(300, Math.floor(ancho > 0 ? ancho : 560)) - u.width) <= 2;
  }), null, { timeout: PLAZO });
  await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// A reply of the server held back by the browser until soltar() is called. `llegada` settles
// when the page has made the request (the browser may send it after the click returns).
async function retener(pagina, patron) {
  let soltar, llego, retenida = false;
  const suelta = new Promise((r) => (soltar = r));
  const llegada = new Promise((r) => (llego = r));
  await pagina.route(patron, async (ruta) => {
    if (retenida) return ruta.continue();
    retenida = true;
    llego();
    await suelta;
    await ruta.continue();
  });
  const plazo = (ms) => new Promise((_, mal) => setTimeout(() => mal(new Error(`la página no pidió ${patron} en ${ms / 1000} s`)), ms).unref());
  return { soltar: () => soltar(), llegada: () => Promise.race([llegada, plazo(60000)]) };
}

// Times, inside the page, from the next click to the moment `texto` shows: the page's own
// delay, whatever the load of the machine does to the test's round trips.
async function cronometrar(pagina, texto) {
  await pagina.evaluate((texto) => {
    const t = (window.__cronometro = {});
    document.addEventListener("click", () => (t.clic = performance.now()), { capture: true, once: true });
    const obs = new MutationObserver(() => {
      if (t.clic != null && document.body.innerText.includes(texto)) {
        t.aviso = performance.now();
        obs.disconnect();
      }
    });
    obs.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  }, texto);
  return async () => {
    await pagina.getByText(texto).waitFor();
    const t = await pagina.evaluate(() => window.__cronometro);
    return t.aviso - t.clic;
  };
}

// ---------- the walk ----------

async function recorrido() {
  // uPlot is bundled from the locked package, its notice heading the page's script.
  const lock = JSON.parse(readFileSync("package-lock.json", "utf8"));
  const versionUplot = lock.packages["node_modules/uplot"].version;
  mkdirSync(CAPTURAS, { recursive: true });
  for (const f of readdirSync(CAPTURAS)) if (f.endsWith(".png")) rmSync(join(CAPTURAS, f));
  await arrancar();
  const base = `http://127.0.0.1:${puerto}`;
  const servida = await (await fetch(base + "/")).text();
  assert.ok(servida.includes(`/*! uPlot v${versionUplot} `) && servida.includes(".uplot"), "la página no lleva uPlot ni su estilo");
  assert.ok(!servida.includes("__TOKEN__") && servida.includes(`TOKEN = "${token}"`), "el token no está en la página");
  // The state's market entries: their six keys, in their order.
  for (const m of (await (await fetch(base + "/api/estado")).json()).mercados)
    assert.deepEqual(Object.keys(m), ["clase", "nombre_clase", "sim", "nombre", "tfs", "volumen"], m.sim);

  contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: CHROMIUM, headless: true, viewport: { width: ANCHO, height: ALTO }, acceptDownloads: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  contexto.setDefaultTimeout(PLAZO);
  const sondeos = [];
  let abiertos = 0, solapados = 0;
  const vigilar = (p) => {
    p.on("console", (m) => consola.push(`${m.type()}: ${m.text()}`));
    p.on("pageerror", (e) => errores.push(String(e)));
  };
  contexto.on("page", vigilar);
  contexto.on("request", (r) => {
    peticiones.push(r.url());
    if (r.url().endsWith("/api/estado")) { if (++abiertos > 1) solapados++; sondeos.push(Date.now()); }
  });
  contexto.on("request", (r) => {
    if (r.url().endsWith("/api/accion") && r.method() === "POST") { try { acciones.push(r.postDataJSON()); } catch {} }
  });
  contexto.on("response", (r) => { if (r.status() === 403 || r.status() === 404) rechazos.push(r.status() + " " + r.url()); });
  const cerrado = (r) => { if (r.url().endsWith("/api/estado")) abiertos--; };
  contexto.on("requestfinished", cerrado);
  contexto.on("requestfailed", cerrado);
  const pagina = contexto.pages()[0] || (await contexto.newPage());
  vigilar(pagina);

  // 1. The page loads with its token.
  await pagina.goto(base + "/");
  assert.equal(await pagina.evaluate(() => Orvanta.token), token);
  await pagina.getByRole("region", { name: "Generador" }).getByLabel("Mercado", { exact: true }).locator("option").first().waitFor({ state: "attached" });
  await captura(pagina, "pagina-cargada");

  // The page's tolerant reader and number helper.
  const lecturas = await pagina.evaluate(() => {
    const l = Orvanta.leerJson;
    const validos = ['{"a": [1, 2.5e3, -0.0, "x\\"NaN\\\\", {"b": null}], "c": true}', "[]", '"Infinity"', "0", '{"NaN": "NaN"}'];
    return { raro: l('{"a": NaN, "b": [Infinity, -Infinity], "c": "NaN y Infinity"}'),
             iguales: validos.map((t) => JSON.stringify(l(t)) === JSON.stringify(JSON.parse(t))) };
  });
  assert.deepEqual(lecturas.raro, { a: null, b: [null, null], c: "NaN y Infinity" });
  assert.ok(lecturas.iguales.every(Boolean), "el lector no lee JSON válido como JSON.parse");
  const formas = await pagina.evaluate(() => {
    const n = Orvanta.numeros;
    return [n.entero(1234567), n.porcentaje(0.123), n.porcentaje(-0.04), n.fecha("2024-01-02"), n.precio(1.234567)];
  });
  assert.deepEqual(formas, ["1.234.567", "+12,3\u00a0%", "-4,0\u00a0%", "02/01/2024", "1.234567"]);

  // Bad input is said at its field before anything is sent, and the typed value stays.
  // Thresholds the server takes without a range still refuse what cannot be meant.
  const accionesAntes = acciones.length;
  const malos = [["Población", "veinte", "«veinte» no es un número: escribe, por ejemplo, 25."],
                 ["SQN mínimo", "1,5x", "«1,5x» no es un número: escribe, por ejemplo, 1,5."],
                 ["Riesgo por operación (%)", "500", "Fuera de su rango: más de 0 y hasta 100."],
                 ["Caída máxima (%)", "30", "Fuera de su rango: de -100 a 0."],
                 ["Factor de beneficio mínimo", "-2", "Fuera de su rango: 0 o más."]];
  const antesMalos = {};
  for (const [etiqueta, valor] of malos) {
    antesMalos[etiqueta] = await pagina.getByLabel(etiqueta, { exact: true }).inputValue();
    await pagina.getByLabel(etiqueta, { exact: true }).fill(valor);
  }
  await pagina.getByRole("button", { name: "Iniciar" }).click();
  for (const [etiqueta, , error] of malos) await pagina.getByText(etiqueta + ": " + error, { exact: true }).waitFor();
  await pagina.getByText("No se ha iniciado: revisa los campos marcados en rojo.").waitFor();
  assert.equal(await pagina.getByLabel("Población", { exact: true }).inputValue(), "veinte");
  assert.equal(acciones.length, accionesAntes, "la página pidió arrancar con números que no lo son");
  await pagina.getByLabel("Riesgo por operación (%)", { exact: true }).scrollIntoViewIfNeeded();
  await captura(pagina, "umbrales-imposibles");
  for (const [etiqueta] of malos) await pagina.getByLabel(etiqueta, { exact: true }).fill(antesMalos[etiqueta]);

  // 2. Choose a market and a small run.
  await pagina.getByLabel("Clase", { exact: true }).selectOption({ label: "Divisas" });
  await pagina.getByRole("region", { name: "Generador" }).getByLabel("Mercado", { exact: true }).selectOption("EURUSD");
  await pagina.getByLabel("Marco temporal", { exact: true }).selectOption("1h");
  await pagina.getByLabel("Población", { exact: true }).fill("20");
  await pagina.getByLabel("Generaciones (0: sin límite)", { exact: true }).fill("50");
  await pagina.getByLabel("Factor de beneficio mínimo", { exact: true }).fill("1,5");
  await captura(pagina, "mercado-elegido");

  // 3. Start the generator: the page sends every key of the defaults.
  const defectos = (await (await fetch(base + "/api/estado")).json()).config;
  const [enviada] = await Promise.all([pagina.waitForRequest((r) => r.url().endsWith("/api/accion")),
                                       pagina.getByRole("button", { name: "Iniciar" }).click()]);
  assert.equal(enviada.headers()["x-token"], token);
  assert.deepEqual(Object.keys(enviada.postDataJSON().config).sort(), Object.keys(defectos).sort());
  await pagina.getByText("Generador en marcha.").waitFor();
  await captura(pagina, "generador-en-marcha");
  const guardada = JSON.parse(readFileSync(join(datos, "banco", "config.json"), "utf8"));
  assert.equal(guardada.sim, "EURUSD");
  assert.equal(guardada.poblacion, 20);
  assert.equal(guardada.generaciones, 50);
  assert.equal(guardada.min_pf, 1.5, "el decimal con coma no llegó como número");

  // 4. Its progress shows from the polls: the generation and the near miss.
  const progreso = pagina.getByLabel("Progreso del generador", { exact: true });
  await progreso.getByText(/^[2-9] de 50$/).waitFor({ timeout: PLAZO });
  await pagina.waitForFunction(() => window.Orvanta.graficos.historia?.data[0].length >= 2);
  const historia = await pagina.evaluate(() => window.Orvanta.graficos.historia.data);
  assert.ok(historia[0].length >= 2 && historia[1][1] === 12, "la historia de la mejor nota no es la del estado");
  // The near miss: its figures in their units, the headline with the decimals of its failure line.
  await progreso.getByText("Falla «rentabilidad anual»: +9,99\u00a0% (pide +10,00\u00a0%)", { exact: true }).waitFor();
  await progreso.getByText("Falla «factor de beneficio»: 1,21 (pide 1,30)", { exact: true }).waitFor();
  await progreso.getByText("Anual +9,99\u00a0% · factor 1,21 · caída -12,5\u00a0% · 41 operaciones", { exact: true }).waitFor();
  // The bank's failed exams, the latest first.
  await progreso.getByText("Suspenden el examen 1 de las 2 estrategias examinadas del banco.", { exact: true }).waitFor();
  assert.equal(await progreso.getByRole("table", { name: "Suspensos recientes" }).locator("td").first().textContent(), "G00002");
  await progreso.getByText(`${BANCO} de 400`, { exact: true }).waitFor();
  // Throughput, time left and the score chart follow the polls; with a generation limit the
  // time left falls.
  const cifra = (n) => progreso.locator(`[data-cifra="${n}"] b`);
  const restante = async () => {
    await pagina.waitForFunction(() => /^≈ /.test(document.querySelector('[data-cifra="restante"] b')?.textContent ?? ""), null, { timeout: PLAZO });
    const m = /^≈ (?:(\d+) min )?(\d+) s$/.exec(await cifra("restante").textContent());
    assert.ok(m, "tiempo restante ilegible");
    return 60 * +(m[1] ?? 0) + +m[2];
  };
  await pagina.waitForFunction(() => /por segundo$/.test(document.querySelector('[data-cifra="ritmo"] b')?.textContent ?? ""), null, { timeout: PLAZO });
  // The time left is read once the page has seen a few generations, and again ten later.
  const generacion = async () => Number(/^\d+/.exec(await cifra("generacion").textContent())[0]);
  const hasta = (g) => pagina.waitForFunction((g) => parseInt(document.querySelector('[data-cifra="generacion"] b').textContent) >= g, g, { timeout: PLAZO });
  await hasta((await generacion()) + 4);
  const antesProgreso = { probadas: await cifra("evaluadas").textContent(), restante: await restante(), generacion: await generacion(),
                          puntos: await pagina.evaluate(() => window.Orvanta.graficos.historia.data[0].length) };
  await hasta(antesProgreso.generacion + 10);
  const ritmo = Number((await cifra("ritmo").textContent()).replace(" por segundo", "").replace(/\./g, "").replace(",", "."));
  assert.ok(ritmo > 0 && ritmo < 1000, "ritmo fuera de lo posible: " + ritmo);
  assert.notEqual(await cifra("evaluadas").textContent(), antesProgreso.probadas, "las estrategias probadas no cambian");
  const despuesRestante = await restante();
  assert.ok(despuesRestante < antesProgreso.restante, `el tiempo restante no baja: ${antesProgreso.restante} s y luego ${despuesRestante} s`);
  assert.ok(await pagina.evaluate(() => window.Orvanta.graficos.historia.data[0].length) > antesProgreso.puntos, "la gráfica de notas no avanza");
  await vista(pagina, "progreso-del-generador");

  // 5. Stop it.
  await pagina.getByRole("button", { name: "Parar" }).click();
  await pagina.getByText("Se detendrá al acabar la generación en curso.").waitFor();
  await captura(pagina, "generador-parado");

  // 6. The bank, reached by keyboard, numbers written for Spanish readers and data shown as text.
  await pagina.getByRole("navigation").getByRole("button", { name: "Generador" }).focus();
  await pagina.keyboard.press("Tab");
  assert.equal(await pagina.evaluate(() => document.activeElement.textContent), "Banco");
  const foco = await pagina.evaluate(() => { const e = getComputedStyle(document.activeElement); return [e.outlineStyle, parseFloat(e.outlineWidth)]; });
  assert.ok(foco[0] !== "none" && foco[1] >= 2, "el foco no se ve: " + foco);
  await pagina.keyboard.press("Enter");
  const banco = pagina.getByRole("table", { name: "Estrategias del banco" });
  const fila1 = banco.getByRole("row").filter({ hasText: "G00001" });
  await fila1.waitFor({ state: "attached" });
  await fila1.scrollIntoViewIfNeeded();
  for (const t of ["1.234.567", "+12,3\u00a0%", "-4,0\u00a0%", "aprobada", "+9,9\u00a0%"]) await fila1.getByText(t, { exact: true }).waitFor();
  const fila2 = banco.getByRole("row").filter({ hasText: "G00002" });
  await fila2.scrollIntoViewIfNeeded();
  await fila2.getByText('<img src=x onerror="window.__xss=1"> & Co', { exact: true }).waitFor();
  // A reserve test without trades says so, not -100 %.
  const fila3 = banco.getByRole("row").filter({ hasText: "G00003" });
  await fila3.scrollIntoViewIfNeeded();
  await fila3.getByText("sin operaciones", { exact: true }).waitFor();
  assert.equal(await fila3.getByText(/-100/).count(), 0);
  const filasBanco = banco.locator(".cuerpo [role=row]");
  assert.equal(await filasBanco.count(), BANCO);
  const idsVisibles = async () => (await banco.locator(".cuerpo [role=row] > [role=cell]:first-child").allTextContents()).map((t) => /G\d{5}/.exec(t)[0]);
  const resumenes = (await (await fetch(base + "/api/estado")).json()).banco;
  assert.equal(resumenes.length, BANCO);
  // Sorted by the blind annual result, best first: the fixture's best on top.
  const mejorCiegas = resumenes.reduce((a, b) => (b.ciegas.anual > a.ciegas.anual ? b : a));
  assert.equal(mejorCiegas.id, "G00137");
  const ordenCiegas = banco.getByRole("button", { name: "A ciegas: Anual", exact: true });
  const ordenActual = () => banco.locator("[aria-sort]").evaluate((th) => [th.querySelector("button").dataset.columna, th.getAttribute("aria-sort")]);
  await ordenCiegas.click();
  assert.deepEqual(await ordenActual(), ["ci_anual", "descending"]);
  assert.equal((await idsVisibles())[0], "G00137");
  const anualesCiegas = resumenes.map((b) => b.ciegas.anual).sort((a, b) => b - a);
  // Sorting and filtering 400 rows, timed in the page from the click to the laid-out table.
  const tiempos = await pagina.evaluate(() => {
    const t = [];
    for (const nombre of ["nota", "el_pf", "ci_caida", "ci_anual", "ci_anual", "ci_anual"]) {
      const b = [...document.querySelectorAll('[aria-label="Estrategias del banco"] button.orden')].find((x) => x.dataset.columna === nombre);
      const t0 = performance.now();
      b.click();
      void document.querySelector('[aria-label="Estrategias del banco"]').offsetHeight;
      t.push(performance.now() - t0);
    }
    const caja = document.querySelector('[aria-label="Buscar en el banco"]');
    const t0 = performance.now();
    caja.value = "rsi";
    caja.dispatchEvent(new Event("input"));
    void document.querySelector('[aria-label="Estrategias del banco"]').offsetHeight;
    t.push(performance.now() - t0);
    caja.value = "";
    caja.dispatchEvent(new Event("input"));
    return t;
  });
  const mediana = [...tiempos].sort((a, b) => a - b)[Math.floor(tiempos.length / 2)];
  console.log("Ordenar y filtrar 400 filas (ms): " + tiempos.map((t) => t.toFixed(1)).join(", "));
  assert.ok(mediana < 50, "ordenar o filtrar 400 filas tarda " + mediana.toFixed(1) + " ms");
  assert.deepEqual(await ordenActual(), ["ci_anual", "descending"]);
  assert.deepEqual(await pagina.evaluate(() => [...document.querySelectorAll('[aria-label="Estrategias del banco"] .cuerpo [role=row]')].slice(0, 3)
    .map((f) => f.children[0].textContent.slice(0, 6))), resumenes.slice().sort((a, b) => b.ciegas.anual - a.ciegas.anual || (a.id < b.id ? -1 : 1)).slice(0, 3).map((b) => b.id));
  assert.ok(anualesCiegas[0] > anualesCiegas[1]);
  // The text filter leaves the RSI strategies only; a numeric range leaves the expected count.
  const buscar = pagina.getByLabel("Buscar en el banco", { exact: true });
  await buscar.fill("rsi");
  const conRsi = resumenes.filter((b) => /rsi/i.test([b.id, b.mercado, b.tf, b.grupo, b.reglas.entrada, ...b.reglas.filtros, b.reglas.salida].join(" "))).map((b) => b.id);
  assert.ok(conRsi.length >= 50 && resumenes.slice(4).filter((b) => /RSI/.test(b.reglas.entrada)).length === conRsi.length);
  await pagina.getByText(`Mostrando ${conRsi.length} de ${BANCO} estrategias`).waitFor();
  assert.deepEqual((await idsVisibles()).sort(), conRsi.sort());
  await buscar.press("Escape");
  assert.equal(await buscar.inputValue(), "");
  await pagina.getByLabel("Factor a ciegas desde", { exact: true }).fill("1,5");
  await pagina.getByLabel("Factor a ciegas hasta", { exact: true }).fill("2");
  await pagina.getByLabel("Caída a ciegas (%, sin signo) hasta", { exact: true }).fill("12");
  const enRango = resumenes.filter((b) => b.ciegas.pf >= 1.5 && b.ciegas.pf <= 2 && Math.abs(b.ciegas.caida) <= 12).length;
  assert.ok(enRango > 5 && enRango < BANCO - 5, "el rango de la prueba no separa: " + enRango);
  await pagina.getByText(`Mostrando ${enRango} de ${BANCO} estrategias`).waitFor();
  assert.equal(await filasBanco.count(), enRango);
  await pagina.getByRole("button", { name: "Quitar filtros" }).click();
  await pagina.getByText(`${BANCO} estrategias`, { exact: true }).waitFor();
  // The chosen columns and order outlive a reload.
  await pagina.getByText("Columnas", { exact: true }).click();
  await pagina.getByLabel("Familia", { exact: true }).uncheck();
  await pagina.getByLabel("Guardada", { exact: true }).check();
  await pagina.keyboard.press("Escape");
  await fila1.getByText("02/01/2024 10:00", { exact: true }).waitFor();
  const cabeceras = async () => banco.locator("button.orden").evaluateAll((bs) => bs.map((b) => b.dataset.columna));
  const antesRecarga = await cabeceras();
  assert.ok(!antesRecarga.includes("familia") && antesRecarga.includes("hora"));
  // Beside the table: the search's near miss against the bank's filters, each with its figure,
  // what the run asked and its verdict, and what the archived exam failures missed.
  const filaDe = (tabla, nombre) => tabla.getByRole("row").filter({ has: pagina.getByRole("rowheader", { name: nombre, exact: true }) });
  const cercaBanco = pagina.getByRole("table", { name: "Criterios de la que más cerca se quedó" });
  await cercaBanco.waitFor();
  for (const [filtro, ...celdas] of [["rentabilidad anual", "+9,99\u00a0%", "≥ +10,00\u00a0%", "✗"],
                                     ["factor de beneficio", "1,21", "≥ 1,30", "✗"],
                                     ["caída máxima", "-12,5\u00a0%", "> -30,0\u00a0%", "✓"],
                                     ["operaciones", "41", "≥ 30", "✓"]])
    assert.deepEqual(await filaDe(cercaBanco, filtro).locator("td").allTextContents(), celdas, filtro);
  assert.deepEqual(await pagina.getByRole("table", { name: "Criterios que más suspenden" }).locator("td").allTextContents(), ["tramos", "1"]);
  await pagina.evaluate(() => { document.querySelector(".banco-caja").scrollTop = 0; document.getElementById("vista-banco").scrollTop = 0; });
  await vista(pagina, "banco");
  // First paint with the 400-strategy bank, and the time until the bank's rows are laid out
  // from the first poll: the best of five loads, the one the rest of the machine disturbed
  // least. The second is 1 s on an idle machine; a machine busier than its cores stretches
  // every paint alike, so the limit grows with its load.
  const cargas = [];
  for (let i = 0; i < 5; i++) {
    await pagina.reload();
    await pagina.waitForFunction((n) => document.querySelectorAll("#vista-banco .cuerpo [role=row]").length >= n, BANCO, { polling: "raf" });
    const filas = await pagina.evaluate(() => performance.now());
    // The paint entry is queued after its frame is shown, which can be after the rows are laid
    // out on a fast load; its start time is the paint's own, whenever it is read.
    await pagina.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0, null, { timeout: 10000 })
      .catch(() => {});
    cargas.push(await pagina.evaluate((f) => [performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? Infinity, f], filas));
  }
  const mejorDe = (k) => Math.min(...cargas.map((c) => c[k]));
  const pintado = mejorDe(0);
  console.log(`Primer pintado con ${BANCO} estrategias en el banco: ${pintado.toFixed(0)} ms (cargas: ${cargas.map((c) => c[0].toFixed(0)).join(", ")}); ` +
              `filas del banco hechas a los ${mejorDe(1).toFixed(0)} ms (${cargas.map((c) => c[1].toFixed(0)).join(", ")})`);
  const carga = anfitrion.carga;
  assert.ok(pintado < 1000 * carga, `primer pintado a los ${pintado.toFixed(0)} ms (carga de la máquina ${carga.toFixed(1)} por núcleo)`);
  await pagina.getByRole("navigation").getByRole("button", { name: "Banco" }).click();
  await fila1.waitFor();
  assert.deepEqual(await cabeceras(), antesRecarga);
  assert.deepEqual(await ordenActual(), ["ci_anual", "descending"]);
  assert.equal((await idsVisibles())[0], "G00137");

  // 7. Open a strategy: its equity and underwater panes on one time axis, its segments, its
  // trades tied to the chart.
  await fila1.getByRole("button", { name: /^Abrir/ }).click();
  await pagina.getByRole("heading", { name: "Estrategia G00001 · EURUSD 1h" }).waitFor();
  await pagina.waitForFunction(() => window.Orvanta.graficos.capital?.operaciones?.length >= 10, null, { timeout: PLAZO });
  const series = await pagina.evaluate(() => {
    const g = window.Orvanta.graficos;
    return { capital: g.capital.data[1], caida: g.caida.data[1], fechas: g.capital.data[0], fechasCaida: g.caida.data[0],
             tramos: g.capital.tramos.map((t) => t.nombre) };
  });
  const g1 = JSON.parse(readFileSync(join(datos, "banco", "banco.json"), "utf8")).find((e) => e.id === "G00001");
  assert.deepEqual(series.capital, g1.curva.map(([, v]) => v), "la curva de capital no es la de la estrategia");
  assert.equal(series.fechas.length, g1.curva.length);
  assert.deepEqual(series.fechasCaida, series.fechas, "los dos paneles no comparten las fechas");
  let techo = 1;
  const caidaEsperada = g1.curva.map(([, v]) => { const q = 1 + v / 100; techo = Math.max(techo, q); return (q / techo - 1) * 100; });
  assert.equal(series.caida.length, caidaEsperada.length);
  series.caida.forEach((v, i) => assert.ok(Math.abs(v - caidaEsperada[i]) < 1e-9, `caída ${i}: ${v} en vez de ${caidaEsperada[i]}`));
  assert.ok(Math.min(...series.caida) < -1 && Math.max(...series.caida) === 0);
  assert.deepEqual(series.tramos, ["Elección", "A ciegas", "Reserva"]);
  const tramosLista = pagina.getByRole("list", { name: "Tramos de la curva" });
  const corte = g1.corte.slice(8, 10) + "/" + g1.corte.slice(5, 7) + "/" + g1.corte.slice(0, 4);
  await tramosLista.getByText(new RegExp("^Elección .* – " + corte)).waitFor();
  await tramosLista.getByText(new RegExp("^A ciegas " + corte)).waitFor();
  await tramosLista.getByText(/^Reserva 01\/10\/2016 – .* · aprobada$/).waitFor();
  const estad = pagina.getByRole("table", { name: "Estadísticas" });
  await estad.getByText(/^[+-]\d+,\d\s%$/).first().waitFor();
  await estad.getByRole("row", { name: /^Anual/ }).getByText("+9,9\u00a0%", { exact: true }).waitFor();
  // Its windows with their dates for Spanish readers.
  const det = await (await fetch(base + "/api/detalle?id=G00001", { headers: { "X-Token": token } })).json();
  const v0 = det.detalle.ventanas[0];
  const ventanas = pagina.getByRole("table", { name: "Ventanas" });
  await ventanas.getByText(v0.desde.slice(8, 10) + "/" + v0.desde.slice(5, 7) + "/" + v0.desde.slice(0, 4), { exact: true }).first().waitFor();
  // The tenth trade row moves both panes onto that trade; again, back to the whole curve.
  const segundosUtc = (f) => Date.parse(f.replace(" ", "T") + ":00Z") / 1000;
  const rango = () => pagina.evaluate(() => ["capital", "caida"].map((k) => [window.Orvanta.graficos[k].scales.x.min, window.Orvanta.graficos[k].scales.x.max]));
  const entero = await rango();
  const decima = det.detalle.operaciones[9];
  const filaOps = pagina.getByRole("table", { name: "Operaciones", exact: true }).locator("tbody tr").nth(9);
  await filaOps.getByText(decima.entrada.slice(8, 10) + "/" + decima.entrada.slice(5, 7) + "/" + decima.entrada.slice(0, 4) + decima.entrada.slice(10), { exact: true }).waitFor();
  await filaOps.click();
  const cerca = await rango();
  assert.deepEqual(cerca[1], cerca[0], "el panel de caída no sigue al de capital");
  assert.ok(cerca[0][0] <= segundosUtc(decima.entrada) && cerca[0][1] >= segundosUtc(decima.salida), "la operación no queda a la vista");
  assert.ok(cerca[0][1] - cerca[0][0] < (entero[0][1] - entero[0][0]) / 5, "el gráfico no se acercó a la operación");
  assert.equal(await filaOps.getByRole("button").getAttribute("aria-pressed"), "true");
  await vista(pagina, "estrategia-en-una-operacion", async () => [{ ...(await cajaGrafico(pagina, "capital")), color: CAPITAL }]);
  await filaOps.click();
  assert.deepEqual(await rango(), entero, "el gráfico no volvió a la curva entera");
  await filaOps.getByRole("button").press("Enter");
  assert.notDeepEqual(await rango(), entero);
  await pagina.keyboard.press("Escape");
  assert.deepEqual(await rango(), entero, "Escape no devuelve la curva entera");
  await pagina.evaluate(() => { document.getElementById("vista-estrategia").scrollTop = 0; });
  await vista(pagina, "estrategia-y-sus-curvas", async () => [{ ...(await cajaGrafico(pagina, "capital")), color: CAPITAL },
                                                               { ...(await cajaGrafico(pagina, "caida")), color: CAIDA }]);

  // 8. Run its exam.
  await pagina.getByRole("button", { name: "Examen" }).click();
  await pagina.getByText("Examen en curso: tarda unos minutos.").waitFor();
  await captura(pagina, "examen-en-curso");

  // Refusals keep the server's words.
  await pagina.getByRole("button", { name: "Reserva" }).click();
  await pagina.getByText("Ya se han usado los 2 intentos de la reserva.").waitFor();

  // The sheet in a new tab; the Expert Advisor as a file.
  const [hoja] = await Promise.all([contexto.waitForEvent("page"), pagina.getByRole("button", { name: "Ficha para imprimir" }).click()]);
  await hoja.waitForFunction(() => document.title.startsWith("Ficha"));
  assert.equal(await hoja.title(), "Ficha G00001");
  await hoja.close();
  const [bajada] = await Promise.all([pagina.waitForEvent("download"), pagina.getByRole("button", { name: "Descargar Expert Advisor" }).click()]);
  assert.equal(bajada.suggestedFilename(), "Orvanta_G00001.mq5");
  const bytes = readFileSync(await bajada.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  await pagina.getByRole("button", { name: "Exportar reglas" }).click();
  await pagina.getByText(/^Reglas guardadas en /).waitFor();

  // A detail held back: a notice at once, other views answer, the chart replaces the notice.
  // (G00001's own detail may still be read again as its exam ends.)
  const detalle = await retener(pagina, "**/api/detalle?id=G00002");
  await pagina.getByRole("navigation").getByRole("button", { name: "Banco" }).click();
  const tardaDetalle = await cronometrar(pagina, "Calculando el detalle de G00002…");
  await fila2.getByRole("button", { name: /^Abrir/ }).click();
  assert.ok((await tardaDetalle()) < 500, "el aviso del detalle tarda más de medio segundo");
  await pagina.getByRole("navigation").getByRole("button", { name: "Generador" }).click();
  await pagina.getByRole("heading", { name: "Progreso" }).waitFor();
  await pagina.getByRole("navigation").getByRole("button", { name: "Estrategia" }).click();
  await detalle.llegada();
  assert.equal(await pagina.getByRole("table", { name: "Operaciones", exact: true }).count(), 0);
  detalle.soltar();
  await pagina.waitForFunction(() => window.Orvanta.graficos.capital?.operaciones, null, { timeout: PLAZO });
  await pagina.getByText("Calculando el detalle de G00002…").waitFor({ state: "hidden" });
  // Its basket is wider than the slots: the page says before the click, in the program's words,
  // that its Expert Advisor is not exported.
  await pagina.getByText(/^G00002 todavía no se puede exportar a MetaTrader 5: la cartera tiene 4 mercados y el backtest no tiene más de 3 posiciones abiertas a la vez/).waitFor();
  assert.ok(await pagina.getByRole("button", { name: "Descargar Expert Advisor" }).isDisabled(), "el botón del Expert Advisor sigue activo");
  await captura(pagina, "estrategia-sin-expert-advisor");
  // Data shown as text in the strategy view and the chart titles.
  const marcado = '<img src=x onerror="window.__xss=1"> & Co';
  await pagina.getByText("grupo " + marcado).waitFor();
  await pagina.getByText("<b>negrita</b> & <script>window.__xss=2</script>", { exact: true }).waitFor();
  assert.equal(await pagina.evaluate(() => window.Orvanta.graficos.capital.root.querySelector(".u-title").textContent),
               "Capital · G00002 · " + marcado);
  assert.equal(await pagina.evaluate(() => window.Orvanta.graficos.caida.root.querySelector(".u-title").textContent),
               "Caída · G00002 · " + marcado);
  // Why it failed its exam: each criterion with the blind figure it was judged on, what it asks
  // and the stored verdict; figures the exam does not keep show as a dash.
  const g2 = JSON.parse(readFileSync(join(datos, "banco", "banco.json"), "utf8")).find((e) => e.id === "G00002");
  const pcEs = (v) => new Intl.NumberFormat("es-ES", { style: "percent", minimumFractionDigits: 2, maximumFractionDigits: 2, signDisplay: "exceptZero" }).format(v / 100);
  const examen = pagina.getByRole("table", { name: "Criterios del examen" });
  await pagina.getByText(/^Suspendido el \d{2}\/\d{2}\/\d{4} \d{2}:\d{2} · falla 4 de 10$/).waitFor();
  for (const [criterio, ...celdas] of [["30 operaciones a ciegas", String(g2.ciegas.ops), "≥ 30", "✗"],
                                       ["+10 %/año", pcEs(g2.ciegas.anual), "≥ +10 %", "✓"],
                                       ["factor de beneficio 1,4", g2.ciegas.pf.toFixed(2).replace(".", ","), "≥ 1,4", "✓"],
                                       ["caída menor de 25 %", pcEs(g2.ciegas.caida), "> -25 %", "✓"],
                                       ["3 de 4 tramos positivos", "—", "≥ 3 de los 4 cuartos del tramo a ciegas con beneficio", "✗"],
                                       ["gana a comprar y mantener", pcEs(g2.ciegas.anual) + " frente a " + pcEs(1.25), "más que comprar y mantener", "✓"],
                                       ["supera al azar (p < 0,01)", "p\u00a0=\u00a00,0342", "p < 0,01", "✗"],
                                       ["banco robusto", "años positivos", "ningún fallo", "✗"]])
    assert.deepEqual(await filaDe(examen, criterio).locator("td").allTextContents(), celdas, criterio);
  assert.equal(await examen.getByRole("row").count(), 11);
  await examen.scrollIntoViewIfNeeded();
  await vista(pagina, "estrategia-suspendida");
  // With the month's attempts used, "Reserva" says so at once: nothing asked, nothing sent.
  let preguntas = 0;
  const contar = () => preguntas++;
  pagina.on("dialog", contar);
  const accionesReserva = acciones.length;
  await pagina.getByRole("button", { name: "Reserva", exact: true }).click();
  await pagina.getByText("No quedan intentos de la reserva este mes: ya se han usado los 2. G00002 podrá probarse en la reserva el mes que viene.").waitFor();
  pagina.off("dialog", contar);
  assert.equal(preguntas, 0, "la reserva preguntó sin intentos que gastar");
  assert.equal(acciones.length, accionesReserva);
  await captura(pagina, "reserva-sin-intentos");

  // "pro" refused keeps what was typed; a study's report held back, then shown and followed.
  await pagina.getByRole("navigation").getByRole("button", { name: "Banco" }).click();
  const campoId = pagina.getByLabel("ID de la estrategia", { exact: true });
  await campoId.fill("X12");
  await pagina.getByRole("button", { name: "Lanzar robustez" }).click();
  await pagina.getByText("Escribe un ID válido, por ejemplo G00012.").waitFor();
  assert.equal(await campoId.inputValue(), "X12");
  const pre = pagina.getByLabel("Informe de robustez", { exact: true });
  const informe = await retener(pagina, "**/api/pro_informe?*");
  const tardaInforme = await cronometrar(pagina, "Cargando el informe de G00001…");
  await pagina.getByRole("table", { name: "Estudios de robustez" }).getByRole("row").filter({ hasText: "G00001" })
    .getByRole("button", { name: /^Ver informe/ }).click();
  assert.ok((await tardaInforme()) < 500, "el aviso del informe tarda más de medio segundo");
  await informe.llegada();
  await pagina.getByRole("navigation").getByRole("button", { name: "Generador" }).click();
  await pagina.getByRole("heading", { name: "Progreso" }).waitFor();
  await pagina.getByRole("navigation").getByRole("button", { name: "Banco" }).click();
  informe.soltar();
  await pre.getByText(/Veredicto: ROBUSTA/).waitFor();
  await pagina.getByText("Cargando el informe de G00001…").waitFor({ state: "hidden" });
  // A quick study started from the page: its report followed while it runs.
  await campoId.fill("G00003");
  await pagina.getByLabel("rápida", { exact: true }).check();
  await pagina.getByRole("button", { name: "Lanzar robustez" }).click();
  await pagina.getByText(/^Robustez profesional de G00003 en marcha: unos 2–4 minutos/).waitFor();
  await pre.getByText(/Robustez profesional de G00003/).waitFor();
  await pre.getByText(/Veredicto: DUDOSA/).waitFor({ timeout: PLAZO });
  assert.ok(peticiones.filter((u) => u.endsWith("/api/pro_informe?id=G00003")).length >= 2, "el informe no se siguió");

  // ---------- the other views ----------
  const nav = (nombre) => pagina.getByRole("navigation").getByRole("button", { name: nombre, exact: true }).click();
  const conToken = { headers: { "X-Token": token } };

  // 9. Monte Carlo: a held reply shows a working notice while other views answer.
  await nav("Monte Carlo");
  await pagina.getByLabel("ID para el Monte Carlo", { exact: true }).fill("G00001");
  const mc = await retener(pagina, "**/api/montecarlo?*");
  const tardaMc = await cronometrar(pagina, "Calculando el Monte Carlo de G00001…");
  await pagina.getByRole("button", { name: "Calcular Monte Carlo" }).click();
  assert.ok((await tardaMc()) < 500, "el aviso del Monte Carlo tarda más de medio segundo");
  await nav("Diario");
  await pagina.getByRole("heading", { name: "Diario de operaciones" }).waitFor();
  await nav("Monte Carlo");
  mc.soltar();
  await pagina.waitForFunction(() => window.Orvanta.graficos.mc_anuales, null, { timeout: PLAZO });
  const mcServidor = await (await fetch(base + "/api/montecarlo?id=G00001", conToken)).json();
  assert.ok(mcServidor.ok, mcServidor.texto);
  const mcPagina = await pagina.evaluate(() => {
    const g = window.Orvanta.graficos;
    return { abanico: g.mc_abanico.data, caidas: g.mc_caidas.data, anuales: g.mc_anuales.data, leyenda: g.mc_abanico.root.querySelector(".u-legend") };
  });
  const L = mcServidor.lineas.length;
  assert.ok(L > 10);
  assert.deepEqual(mcPagina.abanico[0], mcServidor.x);
  assert.deepEqual(mcPagina.abanico.slice(1, 1 + L), mcServidor.lineas, "el abanico no tiene todas las líneas");
  assert.deepEqual(mcPagina.abanico.slice(1 + L, 4 + L), [mcServidor.banda["5"], mcServidor.banda["50"], mcServidor.banda["95"]]);
  assert.deepEqual(mcPagina.abanico[4 + L], mcServidor.real);
  assert.equal(mcPagina.leyenda, null, "el abanico muestra leyenda");
  assert.deepEqual(mcPagina.caidas[1], mcServidor.caidas.cuentas);
  assert.deepEqual(mcPagina.anuales[1], mcServidor.anuales.cuentas);
  assert.equal(mcPagina.caidas[1].length, 28);
  assert.equal(mcPagina.anuales[1].length, 28);
  await vista(pagina, "montecarlo", async () => [{ ...(await cajaGrafico(pagina, "mc_abanico")), color: CAPITAL }, { ...(await cajaGrafico(pagina, "mc_caidas")), color: CAIDA }]);
  // An id found nowhere: said in words, and the last strategy's charts go.
  await pagina.getByLabel("ID para el Monte Carlo", { exact: true }).fill("G99999");
  await pagina.getByRole("button", { name: "Calcular Monte Carlo" }).click();
  await pagina.getByText("No hay ninguna estrategia G99999 en el banco ni en sus archivos.", { exact: true }).waitFor();
  assert.equal(await pagina.evaluate(() => Object.keys(window.Orvanta.graficos).filter((k) => k.startsWith("mc_")).length), 0);

  // 10. Editor: labelled controls, a test with and without "solo reglas" read as text and as
  // JSON, non-finite numbers, a save into the bank.
  await nav("Editor");
  await pagina.getByLabel("Señal de entrada", { exact: true }).locator("option").first().waitFor({ state: "attached" });
  // The saved configuration names another class: the market chosen brings its own.
  const archivoConfig = join(datos, "banco", "config.json");
  const configAntes = readFileSync(archivoConfig, "utf8");
  writeFileSync(archivoConfig + ".tmp", JSON.stringify({ ...JSON.parse(configAntes), clase: "accion", sim: "NVDA", tf: "4h" }));
  renameSync(archivoConfig + ".tmp", archivoConfig);
  await pagina.waitForFunction(() => window.Orvanta.estado?.config?.clase === "accion", null, { timeout: PLAZO });
  await pagina.getByLabel("Mercado del editor", { exact: true }).selectOption("EURUSD");
  // Signals and filters by their Spanish names, each parameter with its name and range.
  await pagina.getByLabel("Señal de entrada", { exact: true }).selectOption({ label: "RSI" });
  await pagina.getByLabel("Periodo", { exact: true }).fill("14");
  await pagina.getByLabel("Nivel", { exact: true }).fill("30");
  const marco = await pagina.evaluate(() => window.Orvanta.estado.editor.tf_sup[document.querySelector('[aria-label="Marco del editor"]').value][0]);
  await pagina.getByLabel("Filtro", { exact: true }).selectOption({ label: "Zona de RSI" });
  await pagina.getByLabel("Periodo del filtro", { exact: true }).selectOption("14");
  await pagina.getByLabel("Nivel del filtro", { exact: true }).fill("60");
  await pagina.getByLabel("Sentido", { exact: true }).selectOption({ label: "por debajo / a la baja" });
  await pagina.getByLabel("Marco del filtro", { exact: true }).selectOption(marco);
  await pagina.getByRole("button", { name: "Añadir filtro" }).click();
  await pagina.getByRole("list", { name: "Filtros añadidos" }).getByText("Zona de RSI · Periodo 14 · Nivel 60 · por debajo / a la baja · en velas de " + marco).waitFor();
  // The target is a multiple of the stop, and only the fixed exit has one.
  const objetivo = pagina.getByLabel("Objetivo (veces el stop)", { exact: true });
  await pagina.getByLabel("Tipo de salida", { exact: true }).selectOption({ label: "señal contraria" });
  assert.ok(await objetivo.isDisabled());
  await pagina.getByLabel("Tipo de salida", { exact: true }).selectOption({ label: "objetivo fijo" });
  await objetivo.fill("2");
  await pagina.getByLabel("Stop (ATR)", { exact: true }).fill("2");
  await pagina.getByLabel("solo reglas").check();
  const [probarSolo] = await Promise.all([pagina.waitForRequest((r) => r.url().endsWith("/api/accion")), pagina.getByRole("button", { name: "Probar", exact: true }).click()]);
  const enviadoSolo = probarSolo.postDataJSON();
  assert.equal(enviadoSolo.solo_reglas, true);
  assert.equal(enviadoSolo.config.clase, "forex");
  assert.deepEqual([enviadoSolo.gen.fam, enviadoSolo.gen.p, enviadoSolo.gen.salida, enviadoSolo.gen.stop, enviadoSolo.gen.tp], ["rsi", [14, 30], "fija", 2, 2]);
  assert.deepEqual(enviadoSolo.gen.filtros, [{ t: "rsi_zona", n: 14, lim: 60, sobre: false, tf: marco }]);
  // The reply read as rules, and as JSON behind its toggle.
  const resultadoEd = pagina.getByRole("region", { name: "Resultado de la prueba" });
  const reglasEd = resultadoEd.getByRole("table", { name: "Reglas de la prueba" });
  await reglasEd.getByText(/el RSI de 14 sube por encima de 30/).waitFor({ timeout: PLAZO });
  await reglasEd.getByText(/el RSI de 14 está por debajo de 60 \(en velas de /).waitFor();
  await reglasEd.getByText(/objetivo a 4 ATR/).waitFor();
  const jsonEd = pagina.getByLabel("Resultado en JSON", { exact: true });
  assert.ok(!(await jsonEd.isVisible()), "el JSON se ve sin pedirlo");
  const verJson = pagina.getByRole("button", { name: "Ver JSON" });
  await verJson.click();
  assert.equal(await pagina.getByRole("button", { name: "Ocultar JSON" }).getAttribute("aria-expanded"), "true");
  await jsonEd.getByText(/"reglas"/).waitFor();
  assert.ok((await jsonEd.textContent()).includes(`"tf": "${marco}"`), "el filtro en marco superior no volvió del servidor");
  await pagina.getByLabel("solo reglas").uncheck();
  await pagina.route("**/api/accion", async (ruta) => {
    const cuerpo = ruta.request().postDataJSON();
    if (cuerpo.accion !== "editor_probar") return ruta.continue();
    const real = await ruta.fetch();
    const d = await real.json();
    d.texto = d.texto.replace(/^\{/, '{"pf_prueba": Infinity, "sqn_prueba": NaN, "lista_prueba": [-Infinity], ');
    await ruta.fulfill({ response: real, body: JSON.stringify(d) });
  });
  const [probarTodo] = await Promise.all([pagina.waitForRequest((r) => r.url().endsWith("/api/accion")), pagina.getByRole("button", { name: "Probar", exact: true }).click()]);
  assert.equal(probarTodo.postDataJSON().solo_reglas, false);
  await jsonEd.getByText(/"sqn_prueba": null/).waitFor({ timeout: PLAZO });
  await pagina.unroute("**/api/accion");
  await pagina.getByText("Prueba hecha.", { exact: true }).waitFor();
  const estadEd = resultadoEd.getByRole("table", { name: "Estadísticas de la prueba" });
  assert.deepEqual(await estadEd.getByRole("columnheader").allTextContents(), ["", "Elección", "A ciegas"]);
  await filaDe(estadEd, "Operaciones").waitFor();
  await pagina.getByRole("button", { name: "Ocultar JSON" }).click();
  await pagina.evaluate(() => { document.getElementById("vista-editor").scrollTop = 0; });
  await vista(pagina, "editor");
  const antes = (await (await fetch(base + "/api/estado")).json()).banco.length;
  await pagina.waitForFunction(() => !window.Orvanta.estado?.generador?.en_marcha, null, { timeout: PLAZO });
  await pagina.getByRole("button", { name: "Guardar en el banco" }).click();
  const avisoEditor = pagina.getByRole("status").filter({ visible: true }).filter({ hasText: /\S/ });
  await avisoEditor.first().waitFor();
  await pagina.getByText(/^G\d{5} guardada en el banco\./).waitFor();
  const despues = JSON.parse(readFileSync(join(datos, "banco", "banco.json"), "utf8")).length;
  assert.equal(despues, antes + 1, "la estrategia del editor no entró en el banco");
  writeFileSync(archivoConfig + ".tmp", configAntes);
  renameSync(archivoConfig + ".tmp", archivoConfig);

  // 11. Funding: verdicts, one account's detail, the live challenge, the rules.
  await nav("Fondeo");
  await pagina.getByLabel("ID para el fondeo", { exact: true }).fill("G00001");
  await pagina.getByRole("button", { name: "Ver veredictos" }).click();
  await pagina.getByText(/^Veredictos de G00001/).waitFor({ timeout: PLAZO });
  // The size is one the program judges, typed as the page writes it; any other is said at the
  // field and nothing is asked.
  const tamano = pagina.getByRole("region", { name: "Fondeo" }).getByLabel("Tamaño", { exact: true });
  const detalles = () => peticiones.filter((u) => u.includes("/api/fondeo_detalle")).length;
  const detallesAntes = detalles();
  await tamano.fill("2,5");
  await pagina.getByRole("button", { name: "Ver detalle" }).click();
  await pagina.getByText("Tamaño: Fuera de su rango: uno de 0,25 · 0,5 · 0,75 · 1 · 1,5 · 2 · 3 · 4 · 6.", { exact: true }).waitFor();
  assert.equal(detalles(), detallesAntes, "se pidió un tamaño que el programa no juzga");
  await tamano.fill("1,5");
  await pagina.getByRole("button", { name: "Ver detalle" }).click();
  await pagina.getByRole("heading", { name: /^Cuenta .* · tamaño ×1,5$/ }).waitFor({ timeout: PLAZO });
  await pagina.waitForFunction(() => window.Orvanta.graficos.fondeo_ejemplos, null, { timeout: PLAZO });
  // An account nobody passes is not announced as a success.
  await pagina.route("**/api/fondeo_detalle?*", async (ruta) => {
    const real = await ruta.fetch();
    await ruta.fulfill({ response: real, body: JSON.stringify({ ...(await real.json()), aprueba: 0 }) });
  });
  await pagina.getByRole("button", { name: "Ver detalle" }).click();
  const avisoCuenta = pagina.getByRole("region", { name: "Fondeo" }).getByRole("status").filter({ hasText: /^Aprueba el 0 % de / });
  await avisoCuenta.waitFor({ timeout: PLAZO });
  assert.match(await avisoCuenta.getAttribute("class"), /\bmal\b/);
  await pagina.unroute("**/api/fondeo_detalle?*");
  const detalleF = await pagina.evaluate(() => ({ tamanos: window.Orvanta.graficos.fondeo_tamanos.data[1].length,
    dias: window.Orvanta.graficos.fondeo_dias.data[1].length, ejemplos: window.Orvanta.graficos.fondeo_ejemplos.data.length }));
  assert.ok(detalleF.tamanos > 0 && detalleF.ejemplos >= 3, "el detalle de la cuenta no trae sus gráficos: " + JSON.stringify(detalleF));
  await pagina.waitForFunction(() => window.Orvanta.graficos.reto_directo, null, { timeout: PLAZO });
  const directo = (await (await fetch(base + "/api/fondeo_directo", conToken)).json()).retos[0];
  const retoPagina = await pagina.evaluate(() => window.Orvanta.graficos.reto_directo.data);
  assert.ok(directo.curva.length > 5, "el reto de la fixtura no tiene curva");
  assert.deepEqual(retoPagina[1], directo.curva);
  assert.deepEqual(retoPagina[2], directo.suelos);
  await pagina.getByRole("table", { name: "Retos en directo" }).scrollIntoViewIfNeeded();
  await pagina.getByLabel("Reto en curso", { exact: true }).scrollIntoViewIfNeeded();
  await vista(pagina, "fondeo", async () => [{ ...(await cajaGrafico(pagina, "reto_directo")), color: CAPITAL }, { ...(await cajaGrafico(pagina, "reto_directo")), color: CAIDA }]);
  await pagina.getByLabel("Estrategia del reto", { exact: true }).fill("G00003");
  await pagina.getByRole("button", { name: "Empezar reto" }).click();
  await pagina.getByRole("table", { name: "Retos en directo" }).getByRole("row").filter({ hasText: "G00003" }).waitFor({ timeout: PLAZO });
  const nuevo = (await (await fetch(base + "/api/fondeo_directo", conToken)).json()).retos.find((x) => x.estrategia === "G00003");
  // Removal asks first.
  pagina.once("dialog", (d) => d.accept());
  await pagina.getByRole("button", { name: "Borrar el reto " + nuevo.rid }).click();
  await pagina.getByRole("table", { name: "Retos en directo" }).getByRole("row").filter({ hasText: "G00003" }).waitFor({ state: "detached", timeout: PLAZO });
  await pagina.getByRole("button", { name: "Guardar reglas" }).click();
  pagina.once("dialog", (d) => d.accept());
  await pagina.getByRole("button", { name: "Restaurar reglas" }).click();
  await pagina.waitForFunction(() => true);

  // 12. Journal: a refusal keeps all 13 fields; markup stays text; a trade removed.
  await nav("Diario");
  const diario = { fecha: "03/01/2024", activo: "EURUSD", senal: "G00001", lado: "Compra", entrada: "1.1012", stop: "1,0,5",
    objetivo: "1.1052", salida: "1.1040", R: "", plan: "<img src=x onerror=\"window.__xss=7\"> & plan", emocion: "4", nota: "nota & más", estrategia: "G00001" };
  const etiquetas = { fecha: "Fecha", activo: "Activo", senal: "Señal", lado: "Lado", entrada: "Entrada", stop: "Stop", objetivo: "Objetivo",
    salida: "Salida", R: "R", plan: "Plan", emocion: "Emoción", nota: "Nota", estrategia: "Estrategia" };
  const vistaDiario = pagina.getByRole("region", { name: "Diario" });
  for (const [k, v] of Object.entries(diario)) await vistaDiario.getByLabel(etiquetas[k], { exact: true }).fill(v);
  await pagina.getByRole("button", { name: "Añadir operación" }).click();
  await pagina.getByText("Stop: «1,0,5» no es un número: escribe, por ejemplo, 1,5.").waitFor();
  for (const [k, v] of Object.entries(diario)) assert.equal(await vistaDiario.getByLabel(etiquetas[k], { exact: true }).inputValue(), v, k);
  await vistaDiario.getByLabel("Stop", { exact: true }).fill("1.0992");
  await pagina.getByRole("button", { name: "Añadir operación" }).click();
  const filaDiario = pagina.getByRole("table", { name: "Operaciones del diario" }).getByRole("row").filter({ hasText: "nota & más" });
  await filaDiario.getByText(diario.plan, { exact: true }).waitFor();
  await vista(pagina, "diario");
  pagina.once("dialog", (d) => d.accept());
  await filaDiario.getByRole("button", { name: /^Borrar/ }).click();
  await filaDiario.waitFor({ state: "detached" });

  // 13. Portfolios: the saved one opened; two candidates ticked and a wrong number refused at its
  // field with the ticks kept; built with the decimal comma, the portfolio of one says which
  // strategy stayed out and why, its summary in Spanish numbers; the saved ones removed. The view
  // says what makes a candidate.
  await nav("Carteras");
  const regionC = pagina.getByRole("region", { name: "Carteras" });
  await pagina.getByText(/^Candidatas: las estrategias que aprobaron su examen/).waitFor();
  await pagina.getByRole("button", { name: "Abrir la cartera mixta" }).click();
  await pagina.getByRole("heading", { name: "Cartera mixta" }).waitFor();
  for (const id of ["G00001", "G00003"]) await regionC.getByLabel("Elegir " + id, { exact: true }).check();
  const correlacion = regionC.getByLabel("Correlación máxima", { exact: true });
  await correlacion.fill("0,5x");
  const accionesCartera = acciones.length;
  await regionC.getByRole("button", { name: "Construir cartera" }).click();
  await regionC.getByText("Correlación máxima: «0,5x» no es un número: escribe, por ejemplo, 1,5.", { exact: true }).waitFor();
  assert.equal(acciones.length, accionesCartera, "la cartera se pidió con un número que no lo es");
  for (const id of ["G00001", "G00003"]) assert.ok(await regionC.getByLabel("Elegir " + id, { exact: true }).isChecked(), "la negativa desmarcó " + id);
  await correlacion.fill("0,5");
  await regionC.getByLabel("Nombre de la cartera", { exact: true }).fill("una");
  await regionC.getByRole("button", { name: "Construir cartera" }).click();
  await regionC.getByText("Cartera «una» construida.", { exact: true }).waitFor({ timeout: PLAZO });
  assert.deepEqual(acciones.at(-1).peticion, { ids: ["G00001", "G00003"], max_n: 5, max_corr: 0.5, pesos: "iguales" });
  const filaUna = regionC.getByRole("table", { name: "Carteras guardadas" }).getByRole("row")
    .filter({ has: pagina.getByRole("button", { name: "Abrir la cartera una" }) });
  await regionC.getByText("1 estrategia · Sharpe de la cartera 1,28 frente a 1,28 de la mejor sola (G00001) · caída -5,45 % · " +
                          "periodo común 04/01/2016 → 30/09/2016", { exact: true }).waitFor();
  await regionC.getByRole("button", { name: "Abrir la cartera una" }).click();
  await regionC.getByRole("list", { name: "Estrategias que se quedaron fuera" })
    .getByText("G00003: su correlación semanal con G00001 es 0,83, más que el máximo de 0,5.", { exact: true }).waitFor();
  await vista(pagina, "carteras");
  await regionC.getByRole("button", { name: "Borrar la cartera una" }).click();
  await filaUna.waitFor({ state: "detached" });
  const mixta = readFileSync(join(datos, "carteras", "mixta.json"));
  await pagina.getByRole("button", { name: "Borrar la cartera mixta" }).click();
  await pagina.getByText("No hay carteras guardadas.").waitFor();
  // A portfolio written meanwhile (a build from another tab) shows without leaving the view.
  writeFileSync(join(datos, "carteras", "mixta.json"), mixta);
  await pagina.getByRole("button", { name: "Abrir la cartera mixta" }).waitFor();

  // 14. Workflows: saved with a name holding markup, launched, stopped, removed.
  await nav("Flujos");
  const nombreFlujo = "<img src=x onerror=\"window.__xss=8\"> & flujo";
  await pagina.getByLabel("Nombre del flujo", { exact: true }).fill(nombreFlujo);
  await pagina.getByRole("button", { name: "Guardar flujo" }).click();
  const tablaFlujos = pagina.getByRole("table", { name: "Flujos guardados" });
  await tablaFlujos.getByRole("row").filter({ hasText: "semanal" }).waitFor();
  await pagina.getByLabel("Nombre del flujo", { exact: true }).fill("diario");
  await pagina.getByRole("button", { name: "Guardar y lanzar" }).click();
  await tablaFlujos.getByRole("row").filter({ hasText: "diario" }).waitFor();
  await pagina.getByRole("button", { name: "Lanzar semanal" }).click();
  await pagina.getByRole("button", { name: "Parar semanal" }).click();
  await vista(pagina, "flujos");
  await pagina.getByRole("button", { name: "Borrar diario" }).click();
  await tablaFlujos.getByRole("row").filter({ hasText: "diario" }).waitFor({ state: "detached", timeout: PLAZO });

  // 15. Data: search, a download followed to its end, the CSV upload, MetaTrader 5, the broker.
  await nav("Datos");
  await pagina.getByLabel("Buscar mercado", { exact: true }).fill("libra");
  await pagina.getByRole("button", { name: "Buscar", exact: true }).click();
  const resultadosBusqueda = pagina.getByRole("table", { name: "Resultados de la búsqueda" });
  await resultadosBusqueda.getByText('<img src=x onerror="window.__xss=5"> & Libra', { exact: true }).waitFor();
  // The outside sources gave no answer: said above the local hit, each source by its name.
  await pagina.getByText("No se pudo consultar Binance ni Yahoo (sin conexión o sin respuesta): solo se muestra lo que hay en el catálogo del programa.",
                         { exact: true }).waitFor();
  await resultadosBusqueda.getByRole("cell", { name: "Dukascopy", exact: true }).waitFor();
  // A double click asks once: the button waits for the answer.
  const descargasAntes = acciones.filter((a) => a.accion === "descargar").length;
  await resultadosBusqueda.getByRole("button", { name: "Descargar GBPUSD" }).dblclick();
  await pagina.getByText(/^Descargando: [0-3] de 3/).waitFor({ timeout: PLAZO });
  await pagina.getByText(/^Descarga con errores: 3 de 3/).waitFor({ timeout: PLAZO });
  assert.equal(acciones.filter((a) => a.accion === "descargar").length, descargasAntes + 1, "un doble clic pidió la descarga dos veces");
  await pagina.getByText('GBPUSD (<img src=x onerror="window.__xss=5"> & Libra), velas horarias de Dukascopy: No hay conexión con Dukascopy: <b>sin red</b>',
                         { exact: true }).waitFor();
  await pagina.getByRole("button", { name: "Recargar mercados" }).click();
  const csv = "fecha,apertura,maximo,minimo,cierre,volumen\r\n2024-01-02 00:00,1.1,1.2,1.0,1.15,10\r\n";
  // The file is chosen with a button of the page's own, in Spanish, which names the file chosen.
  await pagina.getByRole("button", { name: "Elegir archivo CSV…" }).waitFor();
  await pagina.getByText("Ningún archivo elegido", { exact: true }).waitFor();
  await pagina.getByLabel("Archivo CSV", { exact: true }).setInputFiles({ name: "prueba.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await pagina.getByText("prueba.csv (0,1 KB)", { exact: true }).waitFor();
  await pagina.getByLabel("Símbolo", { exact: true }).fill("PRUEBA");
  const [subida] = await Promise.all([pagina.waitForRequest((r) => r.url().includes("/api/importar?")), pagina.getByRole("button", { name: "Importar CSV" }).click()]);
  assert.equal(subida.postDataBuffer().toString("utf8"), csv, "el CSV no va tal cual");
  assert.ok(!/multipart/.test(subida.headers()["content-type"] ?? ""));
  const respSubida = await subida.response();
  const textoSubida = (await respSubida.json()).texto;
  await pagina.getByText(textoSubida, { exact: true }).first().waitFor();
  await pagina.getByRole("button", { name: "Ver MetaTrader 5" }).click();
  await pagina.getByLabel("Horario de Demo-Europa", { exact: true }).selectOption("europa");
  await pagina.getByLabel("Desfase de Demo-Europa", { exact: true }).fill("2");
  await pagina.getByRole("button", { name: "Instalar el script" }).click();
  await pagina.getByRole("button", { name: "Importar de MetaTrader 5" }).click();
  await pagina.getByText("Importados 2 archivos.").waitFor();
  assert.deepEqual(JSON.parse(readFileSync(join(datos, "mt5_manual.json"), "utf8")), { "Demo-Europa": { desfase: 2, regla: "europa" } });
  // The broker answers late: the page keeps answering meanwhile.
  await pagina.getByRole("button", { name: "Probar la conexión" }).click();
  await pagina.getByText("Probando la conexión con Interactive Brokers…").waitFor();
  await nav("Ajustes");
  await pagina.getByRole("heading", { name: "Ajustes" }).waitFor();
  await nav("Datos");
  await pagina.getByText("Conectado con el corredor en el puerto 7497.").waitFor({ timeout: PLAZO });
  await pagina.getByLabel("Buscar en el corredor", { exact: true }).fill("AAPL");
  await pagina.getByRole("button", { name: "Buscar en IB" }).click();
  const ib = pagina.getByRole("table", { name: "Resultados del corredor" });
  await ib.getByText('<img src=x onerror="window.__xss=6"> & IB', { exact: true }).waitFor({ timeout: PLAZO });
  await ib.getByRole("button", { name: /^Descargar de IB/ }).click();
  await pagina.getByRole("status").filter({ hasText: /^\d+ resultados?\.$/ }).waitFor({ state: "hidden" });
  await vista(pagina, "datos");

  // 16. Settings: stored values written as the page writes numbers; a letter and a capital out of
  // range said at their fields and nothing sent; a thousands point and a decimal comma stored as
  // numbers.
  await nav("Ajustes");
  const ajustes = pagina.getByRole("region", { name: "Ajustes" });
  const campoAjuste = (etiqueta) => ajustes.getByLabel(etiqueta, { exact: true });
  await pagina.waitForFunction(() => document.querySelector('#vista-ajustes input[aria-label="Capital de la cuenta"]')?.value === "10.000");
  assert.equal(await campoAjuste("Parte de la CPU del examinador").inputValue(), "0,6");
  await campoAjuste("Capital de la cuenta").fill("1.000.000.000");
  await campoAjuste("Parte de la CPU del examinador").fill("abc");
  const accionesAjustes = acciones.length;
  await ajustes.getByRole("button", { name: "Guardar ajustes" }).click();
  await ajustes.getByText("Capital de la cuenta: Fuera de su rango: de 100 a 100.000.000.", { exact: true }).waitFor();
  await ajustes.getByText("Parte de la CPU del examinador: «abc» no es un número: escribe, por ejemplo, 1,5.", { exact: true }).waitFor();
  assert.equal(acciones.length, accionesAjustes, "los ajustes se enviaron con números que no lo son");
  await captura(pagina, "ajustes-mal-escritos");
  await campoAjuste("Capital de la cuenta").fill("25.000");
  await campoAjuste("Parte de la CPU del generador").fill("1,5");
  await campoAjuste("Parte de la CPU del examinador").fill("0,6");
  await ajustes.getByRole("button", { name: "Guardar ajustes" }).click();
  await ajustes.getByText("Ajustes guardados (capital 25.000 $). Se aplican en las próximas búsquedas.", { exact: true }).waitFor();
  const guardados = JSON.parse(readFileSync(join(datos, "ajustes.json"), "utf8"));
  assert.deepEqual([guardados.capital, guardados.cpu_generador, guardados.cpu_examinador], [25000, 1.5, 0.6]);
  await vista(pagina, "ajustes");

  // The page never ran script from data, logged no error, and spoke only to our server.
  assert.equal(await pagina.evaluate(() => window.__xss), undefined);
  assert.deepEqual(errores, []);
  assert.deepEqual(consola.filter((m) => m.startsWith("error")), []);
  const ajenas = peticiones.filter((u) => !u.startsWith(base + "/") && !u.startsWith("blob:" + base + "/"));
  assert.deepEqual(ajenas, []);
  assert.equal(solapados, 0, "dos sondeos de /api/estado a la vez");
  assert.ok(sondeos.length >= 5);

  // 17. Closing the program from the page: every route and action has been asked for.
  const icono = await fetch(base + "/favicon.ico");
  assert.equal(icono.status, 200);
  peticiones.push(base + "/favicon.ico");
  // The bank emptied from its view.
  await nav("Banco");
  pagina.once("dialog", (d) => d.accept());
  await pagina.getByRole("button", { name: "Vaciar el banco" }).click();
  await pagina.getByText("Banco vaciado (se conservan las examinadas y las probadas en la reserva).").waitFor();
  await nav("Ajustes");
  pagina.once("dialog", (d) => d.accept());
  await pagina.getByRole("button", { name: "Salir" }).click();
  await pagina.getByText("Cerrando Orvanta…").waitFor();
  for (let i = 0; i < 100 && servidor.exitCode === null; i++) await esperar(100);
  assert.notEqual(servidor.exitCode, null, "el servidor sigue en marcha tras «salir»");
  const caminos = new Set(peticiones.filter((u) => u.startsWith(base)).map((u) => new URL(u).pathname));
  const tablas = readFileSync("server/tablas.cpp", "utf8");
  const rutas = [...tablas.matchAll(/\{"(\/[^"]*)", (?:true|false), /g)].map((m) => m[1]);
  const nombres = [...tablas.slice(tablas.indexOf("ACCIONES()")).matchAll(/\{"([a-z0-9_]+)", /g)].map((m) => m[1]);
  assert.equal(nombres.length, 27);
  assert.deepEqual(rutas.filter((r) => !caminos.has(r)), [], "rutas que la página no pidió");
  assert.ok(caminos.has("/api/importar"));
  const pedidas = new Set(acciones.map((a) => a.accion));
  assert.deepEqual(nombres.filter((n) => !pedidas.has(n)), [], "acciones que la página no pidió");
  assert.deepEqual(rechazos, [], "peticiones respondidas 403 o 404");
  assert.deepEqual(hallazgos, [], "hallazgos graves de accesibilidad");
  return { peticiones: peticiones.length, sondeos: sondeos.length };
}

let fallo = null, resumen = null;
try {
  resumen = await recorrido();
} catch (e) {
  fallo = e;
  console.error(anfitrion.registro());
  console.error("Consola del navegador:\n" + [...consola, ...errores].join("\n"));
}
const quedan = await parar();
if (!fallo && quedan.length) fallo = new Error("quedan procesos de tareas: " + quedan.join(", "));
console.log("Capturas del recorrido:\n" + pasos.map((p) => "  " + p).join("\n"));
if (fallo) {
  console.error(fallo);
  process.exit(1);
}
console.log(`Recorrido correcto: ${resumen.peticiones} peticiones, ${resumen.sondeos} sondeos del estado.`);
