// The result views in Debian's headless Chromium, at 1280×800 and at 1920×1080: the Monte Carlo
// confidence table, the walk-forward matrix and windows of a stored report, a portfolio's
// correlation tables, one funding account and a live challenge. Screenshots of each view at
// both sizes go to ORVANTA_CAPTURAS as <size>-<view>.png.
//
// Run by CTest from the repository root with ORVANTA_ANFITRION (the test host).
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { Anfitrion, hallazgosGraves } from "./anfitrion.mjs";

// The longest wait for an event the walk expects: a cap for a loaded machine or a sanitizer
// build, never a pause.
const PLAZO = 180000;

const CAPTURAS = process.env.ORVANTA_CAPTURAS || join(tmpdir(), "orvanta_capturas");
const TAMANOS = [[1280, 800], [1920, 1080]];
const anfitrion = new Anfitrion(process.env.ORVANTA_ANFITRION, "orvanta_resultados_");
const datos = anfitrion.datos;
const errores = [];
const capturas = [];
// Serious and critical axe-core findings on the result views, failed at the end.
const hallazgos = [];
let navegador = null;
const api = async (camino) => (await fetch(anfitrion.base + camino, { headers: { "X-Token": anfitrion.token } })).json();

// Text of every cell of a table, row by row.
const celdas = (tabla) => tabla.evaluate((t) => [...t.rows].map((r) => [...r.cells].map((c) => c.innerText.trim())));

// The contrast of each cell's text with the colour behind it, the lowest one found.
async function peorContraste(pagina, selector) {
  return pagina.evaluate((sel) => {
    const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
      .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
    const fondo = (e) => {
      for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor); if (c.length === 3 || c[3] > 0) return c; }
      return [255, 255, 255];
    };
    let peor = 21, donde = "";
    for (const c of document.querySelectorAll(sel)) {
      if (!c.offsetParent || !c.innerText.trim()) continue;
      const a = lum(rgb(getComputedStyle(c).color)), b = lum(fondo(c));
      const r = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      if (r < peor) { peor = r; donde = c.innerText; }
    }
    return { peor, donde };
  }, selector);
}

// Every text of the result views visible now reads at 4.5:1 or more.
async function contrasteMinimo(pagina, mas = "") {
  const c = await peorContraste(pagina, mas + ".resultados td, .resultados th, .resultados p, .resultados h3, .resultados span, .resultados b, .resultados small");
  assert.ok(c.peor >= 4.5, `contraste ${c.peor.toFixed(2)} en «${c.donde}»`);
}

async function captura(pagina, tamano, nombre) {
  const archivo = join(CAPTURAS, `${tamano}-${nombre}.png`);
  await pagina.screenshot({ path: archivo });
  capturas.push(archivo);
  hallazgos.push(...(await hallazgosGraves(pagina)).map((m) => `${tamano}-${nombre}: ${m}`));
}

async function recorrer([ancho, alto]) {
  const tamano = `${ancho}x${alto}`;
  const contexto = await navegador.newContext({ viewport: { width: ancho, height: alto } });
  contexto.setDefaultTimeout(PLAZO);
  const pagina = await contexto.newPage();
  pagina.on("pageerror", (e) => errores.push(String(e)));
  pagina.on("console", (m) => { if (m.type() === "error") errores.push(m.text()); });
  await pagina.goto(anfitrion.base + "/");
  const nav = (n) => pagina.getByRole("navigation").getByRole("button", { name: n, exact: true }).click();

  // The histogram reading behind the "≈" figures: a table of cases.
  const cuantiles = await pagina.evaluate(() => {
    const q = Orvanta.resultados.cuantilHist;
    return [q({ cuentas: [1, 2, 1], bordes: [0, 1, 2, 3] }, 0.5), q({ cuentas: [0, 4, 0], bordes: [0, 1, 2, 3] }, 0.25),
            q({ cuentas: [2, 0, 2], bordes: [-3, -2, -1, 0] }, 1), q({ cuentas: [], bordes: [] }, 0.5), q({ cuentas: [1], bordes: [0] }, 0.5)];
  });
  assert.deepEqual(cuantiles, [1.5, 1.25, 0, null, null]);
  // The report lines read: absent figures, signs, exponents; other lines left alone.
  const leido = await pagina.evaluate(() => Orvanta.resultados.leerInforme([
    "  Datos usados: 2015-01-01 → 2016-07-01 (la reserva queda fuera)",
    "    tramo 2: dentro -1e-05 %/año → fuera (2015-08-02→2015-10-08) None %/año, 0 ops",
    "    matriz WF 10 tramos × 15 % fuera: ✘ · WFE -0.5 · fuera None %/año",
    "    matriz WF 3 tramos × 30 % fuera: ✔ · WFE 1.25 · fuera 12 %/año",
    "  ✔ 10 de 16 combinaciones aprobadas · bloque 3×3 aprobado: sí", "Robustez profesional de G00001"].join("\n")));
  assert.deepEqual(leido, {
    periodo: { desde: "2015-01-01", hasta: "2016-07-01" },
    ventanas: [{ tramo: 2, dentro: -1e-5, desde: "2015-08-02", hasta: "2015-10-08", fuera: null, ops: 0 }],
    matriz: [{ tramos: 10, fuera: 15, ok: false, wfe: -0.5, anual: null }, { tramos: 3, fuera: 30, ok: true, wfe: 1.25, anual: 12 }] });

  // Monte Carlo: the confidence table holds the route's figures, the fan its 5–95 band.
  await nav("Monte Carlo");
  await pagina.getByLabel("ID para el Monte Carlo", { exact: true }).fill("G00001");
  await pagina.getByRole("button", { name: "Calcular Monte Carlo" }).click();
  const confianza = pagina.getByRole("table", { name: "Confianza del Monte Carlo" });
  await confianza.waitFor({ timeout: PLAZO });
  const mc = await api("/api/montecarlo?id=G00001");
  assert.ok(mc.ok, mc.texto);
  const esperadoMc = await pagina.evaluate((d) => {
    const pc = (v) => Orvanta.numeros.porcentaje(v / 100, 2), fin = (k) => d.banda[k][d.banda[k].length - 1];
    return [[pc(fin("5")), pc(d.anual_p5), pc(d.caida_p5)], [pc(fin("50")), pc(d.anual_p50)], [pc(fin("95"))],
            [pc(d.real[d.real.length - 1]), pc(d.anual_real), pc(d.caida_real)]];
  }, mc);
  const filasMc = await celdas(confianza);
  assert.deepEqual(filasMc[0], ["", "Resultado final", "Rentabilidad anual", "Caída máxima"]);
  esperadoMc.forEach((fila, i) => assert.deepEqual(filasMc[i + 1].slice(1, 1 + fila.length), fila, "fila " + filasMc[i + 1][0]));
  for (const c of [filasMc[2][3], filasMc[3][2], filasMc[3][3]]) assert.match(c, /^≈ [+-]?\d+,\d\d\s%$/);
  const abanico = await pagina.evaluate(() => { const u = Orvanta.graficos.mc_abanico; return { bandas: u.bands, n: u.data.length }; });
  const L = mc.lineas.length;
  assert.equal(abanico.n, L + 5);
  assert.deepEqual(abanico.bandas.map((b) => b.series), [[L + 3, L + 1]], "la banda no va del percentil 5 al 95");
  await contrasteMinimo(pagina);
  await confianza.scrollIntoViewIfNeeded();
  await captura(pagina, tamano, "montecarlo");

  // Walk-forward: the matrix and windows of the stored report, the passing block outlined.
  await nav("Banco");
  const estudio = pagina.getByRole("table", { name: "Estudios de robustez" }).getByRole("row").filter({ hasText: "G00001" });
  await estudio.getByText("Pasa: paso adelante, matriz del paso adelante, permutación de parámetros, Monte Carlo de operaciones, Monte Carlo de precios").waitFor();
  await estudio.getByRole("img", { name: "veredicto verde" }).waitFor();
  await pagina.getByRole("button", { name: "Ver informe de G00001" }).click();
  const matriz = pagina.getByRole("table", { name: "Matriz del paso adelante" });
  await matriz.waitFor();
  const filasWf = await celdas(matriz);
  assert.deepEqual(filasWf.map((f) => f[0]), ["Ventanas × fuera de muestra", "3 ventanas", "5 ventanas", "7 ventanas", "10 ventanas"]);
  assert.deepEqual(filasWf[0].slice(1), ["15\u00a0%", "20\u00a0%", "25\u00a0%", "30\u00a0%"]);
  for (let i = 0; i < 4; i++)
    for (let j = 0; j < 4; j++) {
      // The report the host writes: these cells pass, with these WFE and annual figures.
      const ok = (i >= 1 && j >= 1) || (i === 0 && j === 0);
      const wfe = ok ? "0," + (55 + 3 * i + j) : "0,3" + (i + j);
      const anual = i === 0 && j === 3 ? "sin operaciones" : ((ok ? 2 + i + j : -1 - i) < 0 ? "-" : "+") + Math.abs(ok ? 2 + i + j : -1 - i) + ",5\u00a0% al año";
      assert.equal(filasWf[i + 1][j + 1], [ok ? "✔ pasa" : "✘ falla", "WFE " + wfe, anual].join("\n"), `celda ${i},${j}`);
    }
  const recuadro = await matriz.evaluate((t) => [...t.rows].slice(1).map((r) => [...r.cells].slice(1).map((c) =>
    Object.entries({ "b-arriba": "a", "b-abajo": "b", "b-izq": "i", "b-der": "d" }).filter(([k]) => c.classList.contains(k)).map(([, v]) => v).join(""))));
  assert.deepEqual(recuadro, [["", "", "", ""], ["", "ai", "a", "ad"], ["", "i", "", "d"], ["", "bi", "b", "bd"]]);
  await pagina.getByText("10 de 16 combinaciones aprobadas · bloque 3×3 aprobado: sí (recuadrado) · WFE de la prueba principal 0,74").waitFor();
  const ventanas = await celdas(pagina.getByRole("table", { name: "Ventanas del paso adelante" }));
  assert.equal(ventanas.length, 6);
  assert.deepEqual(ventanas[2].slice(0, 5), ["Ventana 2", "02/08/2015 – 08/10/2015", "+11,8\u00a0% al año", "-2,4\u00a0% al año", "7"]);
  const tiras = await pagina.locator(".ventanas-wf .tira > span").evaluateAll((s) => s.map((x) => [parseFloat(x.style.left), x.style.backgroundColor]));
  assert.equal(tiras.length, 5);
  assert.ok(tiras.every(([l], i) => i === 0 || l > tiras[i - 1][0]), "las ventanas no avanzan en el tiempo");
  assert.deepEqual(tiras.map(([, c]) => c === "rgb(194, 59, 48)"), [false, true, false, false, false]);
  // Reached by the keyboard from the report's button, with a visible focus.
  await pagina.getByRole("button", { name: "Ver informe de G00001" }).focus();
  let enMatriz = false;
  for (let i = 0; i < 40 && !enMatriz; i++) {
    await pagina.keyboard.press("Tab");
    enMatriz = await pagina.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Matriz del paso adelante");
  }
  assert.ok(enMatriz, "la matriz no se alcanza con el teclado");
  assert.notEqual(await pagina.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), "none", "el foco no se ve");
  await contrasteMinimo(pagina);
  await matriz.scrollIntoViewIfNeeded();
  await captura(pagina, tamano, "robustez");

  // Portfolio: both correlation tables with the record's figures, symmetric, 1 on the diagonal.
  const cartera = JSON.parse(readFileSync(join(datos, "carteras", "equilibrada.json"), "utf8"));
  await nav("Carteras");
  await pagina.getByRole("button", { name: "Abrir la cartera equilibrada" }).click();
  for (const [clave, nombre] of [["corr_semanal", "Correlación semanal"], ["corr_diaria", "Correlación diaria"]]) {
    const m = await celdas(pagina.getByRole("table", { name: nombre }));
    const ids = Object.keys(cartera[clave]);
    assert.deepEqual(m[0].slice(1), ids);
    ids.forEach((a, i) => ids.forEach((b, j) => {
      assert.equal(m[i + 1][j + 1], cartera[clave][a][b].toFixed(2).replace(".", ","), `${nombre} ${a}/${b}`);
      assert.equal(m[i + 1][j + 1], m[j + 1][i + 1], "no es simétrica");
    }));
    assert.deepEqual(ids.map((_, i) => m[i + 1][i + 1]), ["1,00", "1,00", "1,00"]);
  }
  const pesos = await celdas(pagina.getByRole("table", { name: "Pesos de la cartera" }));
  assert.deepEqual(pesos.slice(1).map((f) => f.slice(0, 2)), [["G00001", "50,0\u00a0%"], ["G00003", "25,0\u00a0%"], ["G00004", "25,0\u00a0%"]]);
  const curva = await pagina.evaluate(() => Orvanta.graficos.cartera_curva.data);
  assert.deepEqual(curva[1], cartera.curva);
  assert.equal(curva[0][1] - curva[0][0], 14 * 86400);
  await pagina.getByRole("list", { name: "Estrategias que se quedaron fuera" }).getByText("G00002: sin serie diaria: sin operaciones a ciegas.", { exact: true }).waitFor();
  await contrasteMinimo(pagina);
  await pagina.getByRole("heading", { name: "Correlación semanal" }).scrollIntoViewIfNeeded();
  await captura(pagina, tamano, "cartera");

  // Funding: verdicts in a trader's words, one account against its floors, a live challenge.
  await nav("Fondeo");
  await pagina.getByLabel("ID para el fondeo", { exact: true }).fill("G00001");
  await pagina.getByRole("button", { name: "Ver veredictos" }).click();
  const veredictos = pagina.locator("table.veredictos").first();
  await veredictos.waitFor({ timeout: PLAZO });
  const cabecera = (await celdas(veredictos))[0];
  assert.deepEqual(cabecera.slice(0, 4), ["Cuenta", "Capital", "Tamaño", "Aprueban (% de intentos)"]);
  await pagina.getByRole("button", { name: "Ver detalle" }).click();
  await pagina.waitForFunction(() => Orvanta.graficos.fondeo_ejemplos && Orvanta.graficos.fondeo_dias, null, { timeout: PLAZO });
  const regla = await pagina.getByLabel("Regla", { exact: true }).inputValue();
  const det = await api("/api/fondeo_detalle?" + new URLSearchParams({ id: "G00001", regla, tramo: "ciegas", m: "1" }));
  assert.ok(det.ok, det.texto);
  // Daily floor: the close before (zero at a phase's start) less the rule's daily loss.
  const sueloDiario = (c, cortes, pd) => c.map((_, t) => +(((t === 0 || cortes.includes(t)) ? 0 : c[t - 1]) - pd).toFixed(3));
  const opciones = await pagina.getByLabel("Intento de ejemplo", { exact: true }).locator("option").allInnerTexts();
  assert.equal(opciones.length, det.caminos.length);
  assert.ok(opciones.every((o) => /^Desde el \d\d\/\d\d\/\d{4} · /.test(o)), "fechas de ejemplo sin forma española: " + opciones[0]);
  // The second example chosen from the keyboard redraws the account.
  await pagina.getByLabel("Intento de ejemplo", { exact: true }).focus();
  await pagina.keyboard.press("ArrowDown");
  await pagina.waitForFunction((t) => Orvanta.graficos.fondeo_ejemplos.root.querySelector(".u-title").textContent.includes(t),
    "Intento desde el " + det.caminos[1].inicio.split("-").reverse().join("/"));
  const ej = await pagina.evaluate(() => Orvanta.graficos.fondeo_ejemplos.data);
  const e1 = det.caminos[1];
  assert.deepEqual([ej[1], ej[2], ej[3]], [e1.curva, e1.suelo, sueloDiario(e1.curva, e1.fases, det.regla.perdida_diaria)]);
  const tamanos = await pagina.evaluate(() => Orvanta.graficos.fondeo_tamanos.data);
  assert.deepEqual(tamanos, [det.curva.map((x) => x.m), det.curva.map((x) => x.aprueba)]);
  await contrasteMinimo(pagina, "table.veredictos td, table.veredictos th, ");
  await pagina.getByRole("heading", { name: /^Cuenta / }).scrollIntoViewIfNeeded();
  await captura(pagina, tamano, "fondeo-cuenta");

  await pagina.waitForFunction(() => Orvanta.graficos.reto_directo, null, { timeout: PLAZO });
  const directo = (await api("/api/fondeo_directo")).retos[0];
  const reglas = (await api("/api/fondeo_reglas")).reglas;
  const pd = reglas.find((r) => r.id === directo.regla).perdida_diaria;
  const reto = await pagina.evaluate(() => Orvanta.graficos.reto_directo.data);
  assert.deepEqual([reto[1], reto[2], reto[3]], [directo.curva, directo.suelos, sueloDiario(directo.curva, directo.cortes, pd)]);
  assert.equal(reto[0][0], Date.parse(directo.fechas[0] + "T00:00:00Z") / 1000);
  const fila = (await celdas(pagina.getByRole("table", { name: "Retos en directo" })))[1];
  const estados = ["En curso", "Aprobado", "Suspendido por la pérdida diaria", "Suspendido por la pérdida máxima", "Suspendido por tiempo"];
  assert.ok(estados.includes(fila[4]), "estado del reto: " + fila[4]);
  await pagina.getByLabel("Reto en curso", { exact: true }).scrollIntoViewIfNeeded();
  await captura(pagina, tamano, "fondeo-reto");
  await contexto.close();
}

let fallo = null;
try {
  mkdirSync(CAPTURAS, { recursive: true });
  for (const f of readdirSync(CAPTURAS)) if (f.endsWith(".png")) rmSync(join(CAPTURAS, f));
  await anfitrion.arrancar(["--fixtura"], ["--resultados"]);
  navegador = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"] });
  for (const t of TAMANOS) await recorrer(t);
  assert.deepEqual(errores, []);
  assert.deepEqual(hallazgos, [], "hallazgos de accesibilidad graves o críticos");
} catch (e) {
  fallo = e;
  console.error(anfitrion.registro());
  console.error("Navegador:\n" + errores.join("\n"));
}
try { await navegador?.close(); } catch { /* already gone */ }
await anfitrion.parar();
console.log("Capturas:\n" + capturas.map((c) => "  " + c).join("\n"));
if (fallo) {
  console.error(fallo);
  process.exit(1);
}
