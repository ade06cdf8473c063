// The real program walked as a new user walks it: the built orvanta (not the test host) on a
// free port, an empty data folder holding only the sample markets, and every main step done from
// the page in Debian's headless Chromium. Every outside source points at a closed port of
// 127.0.0.1, so a download finds no network. One screenshot per step at 1280×800; each new view
// also goes through axe-core.
//
// Run by CTest from the repository root with ORVANTA_PROGRAMA (the built program) and
// ORVANTA_CAPTURAS (where the screenshots go).
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { Anfitrion, hallazgosGraves } from "./anfitrion.mjs";

const PROGRAMA = process.env.ORVANTA_PROGRAMA;
const CAPTURAS = process.env.ORVANTA_CAPTURAS || join(tmpdir(), "orvanta_capturas_programa");
const CHROMIUM = "/usr/bin/chromium";
const ANCHO = 1280, ALTO = 800, DIA = 86400;
// Long steps of the program itself (exam, studies, the workflow's round): bounded for the
// sanitizer build, a few times slower than the plain one.
const LARGO = { timeout: 600000 };

const pasos = [], hallazgos = [], consola = [], errores = [], ajenas = [];
const programa = new Anfitrion(PROGRAMA, "orvanta_programa_");
const perfil = mkdtempSync(join(tmpdir(), "orvanta_chromium_"));
let contexto = null;

async function captura(pagina, nombre, revisar = true) {
  const archivo = join(CAPTURAS, `${String(pasos.length + 1).padStart(2, "0")}-${nombre}.png`);
  await pagina.screenshot({ path: archivo });
  pasos.push(archivo);
  if (revisar) hallazgos.push(...(await hallazgosGraves(pagina)).map((m) => nombre + ": " + m));
}

// Every source of the downloader points here: a port held for the whole walk that drops each
// connection unanswered, as with no network. A port merely found free could be taken meanwhile
// by another server (ours too, started after) that would answer.
const sinRed = createServer((s) => s.resetAndDestroy());

// The sample markets into the empty data folder, as the start script puts them.
async function preparar() {
  mkdirSync(join(programa.datos, "mercados"), { recursive: true });
  for (const f of readdirSync("examples/mercados")) copyFileSync(join("examples/mercados", f), join(programa.datos, "mercados", f));
  await new Promise((hecho, mal) => { sinRed.once("error", mal); sinRed.listen(0, "127.0.0.1", hecho); });
  const nadie = `http://127.0.0.1:${sinRed.address().port}`;
  for (const v of ["ORVANTA_URL_DUKASCOPY", "ORVANTA_URL_BINANCE_DATOS", "ORVANTA_URL_BINANCE_API", "ORVANTA_URL_YAHOO_GRAFICO",
                   "ORVANTA_URL_YAHOO_BUSQUEDA", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"])
    programa.entorno[v] = nadie;
  programa.entorno.NO_PROXY = programa.entorno.no_proxy = "";
}

// The last bar of a sample market, in seconds.
function ultimaVela(archivo) {
  const lineas = readFileSync(join("examples/mercados", archivo), "utf8").trim().split("\n");
  return Number(lineas[lineas.length - 1].split(",")[0]);
}

async function recorrido() {
  mkdirSync(CAPTURAS, { recursive: true });
  for (const f of readdirSync(CAPTURAS)) if (f.endsWith(".png")) rmSync(join(CAPTURAS, f));
  await preparar();
  await programa.arrancar();
  const base = programa.base;
  contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: CHROMIUM, headless: true, viewport: { width: ANCHO, height: ALTO },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  // Every wait for the page is an event's; this only caps it for a loaded machine.
  contexto.setDefaultTimeout(180000);
  const pagina = contexto.pages()[0] || (await contexto.newPage());
  pagina.on("console", (m) => consola.push(`${m.type()}: ${m.text()}`));
  pagina.on("pageerror", (e) => errores.push(String(e)));
  contexto.on("request", (r) => {
    if (!r.url().startsWith(base + "/") && !r.url().startsWith("blob:")) ajenas.push(r.url());
  });
  // The next dialog's text, answered yes or no as it opens (an action waits until it is answered).
  // None within a minute reads as "".
  const responder = (si) => Promise.race([
    new Promise((hecho) => pagina.once("dialog", async (d) => { hecho(d.message()); await (si ? d.accept() : d.dismiss()); })),
    new Promise((hecho) => setTimeout(() => hecho(""), 60000)),
  ]);
  const nav = (nombre) => pagina.getByRole("navigation").getByRole("button", { name: nombre, exact: true }).click();
  const generador = pagina.getByRole("region", { name: "Generador" });
  const avisoGen = generador.getByRole("status").first();

  // 1. The page of a fresh folder: the three sample markets to choose from.
  await pagina.goto(base + "/");
  const clase = generador.getByLabel("Clase", { exact: true });
  await clase.locator("option", { hasText: "Divisas" }).waitFor({ state: "attached" });
  await captura(pagina, "pagina-nueva");

  // 2. Divisas → EURUSD → 1h, chosen as a person does: the class stays chosen.
  await clase.selectOption({ label: "Divisas" });
  assert.equal(await clase.evaluate((s) => s.selectedOptions[0]?.textContent), "Divisas", "la clase elegida vuelve a la primera");
  const mercado = generador.getByLabel("Mercado", { exact: true });
  await mercado.selectOption("EURUSD");
  await generador.getByLabel("Marco temporal", { exact: true }).selectOption("1h");
  // A number outside the server's range is said at its field, and nothing starts.
  const poblacion = generador.getByLabel("Población", { exact: true });
  await poblacion.fill("500");
  await pagina.getByRole("button", { name: "Iniciar" }).click();
  await generador.getByText("Población: Fuera de su rango: de 20 a 400, entero.").waitFor();
  await avisoGen.getByText("No se ha iniciado: revisa los campos marcados en rojo.").waitFor();
  assert.equal(await poblacion.getAttribute("aria-invalid"), "");
  assert.equal(await pagina.evaluate(() => document.activeElement.getAttribute("aria-label")), "Población");
  assert.equal((await (await fetch(base + "/api/estado")).json()).en_marcha, false, "arrancó con una población fuera de rango");
  await captura(pagina, "poblacion-fuera-de-rango");
  // A short run whose strategies reach the bank: the bank's filters opened wide; a decimal
  // written with a comma, as the page writes them.
  for (const [etiqueta, valor] of [["Población", "20"], ["Generaciones (0: sin límite)", "2"], ["Operaciones mínimas", "30"],
                                   ["Rentabilidad anual mínima (%)", "-100"], ["Factor de beneficio mínimo", "0"],
                                   ["Caída máxima (%)", "-100"], ["Riesgo por operación (%)", "1,5"], ["Semilla (vacía: al azar)", "7"]])
    await generador.getByLabel(etiqueta, { exact: true }).fill(valor);
  await captura(pagina, "divisas-eurusd-1h");

  // 3. The run from the page, followed to its end: the notice says how it ended.
  await pagina.getByRole("button", { name: "Iniciar" }).click();
  await avisoGen.getByText("Generador en marcha.").waitFor();
  await avisoGen.getByText("Generador terminado tras 2 generaciones.").waitFor(LARGO);
  const estado = await (await fetch(base + "/api/estado")).json();
  assert.equal(estado.config.sim, "EURUSD");
  assert.equal(estado.config.clase, "forex");
  assert.equal(estado.config.riesgo_pct, 1.5);
  assert.ok(estado.banco.length > 0, "la corrida no dejó estrategias en el banco");
  // The score chart counts the generations the state holds.
  await pagina.waitForFunction(() => window.Orvanta.graficos.historia?.data[0].length === 2);
  assert.deepEqual(await pagina.evaluate(() => [...window.Orvanta.graficos.historia.data[0]]), [1, 2]);
  await captura(pagina, "generador-terminado");

  // 4. The best strategy of the bank, opened from its row.
  const mejor = estado.banco.reduce((a, b) => (b.nota > a.nota ? b : a));
  const id = mejor.id;
  await nav("Banco");
  // At 1280 px the blind columns are in sight: nothing stands over the table's right part.
  const ciegas = await pagina.getByRole("columnheader", { name: "A ciegas", exact: true }).boundingBox();
  const cajaBanco = await pagina.getByRole("table", { name: "Estrategias del banco" }).locator("xpath=..").boundingBox();
  assert.ok(ciegas.x + ciegas.width <= cajaBanco.x + cajaBanco.width, `las columnas a ciegas acaban en ${ciegas.x + ciegas.width} px, la tabla en ${cajaBanco.x + cajaBanco.width}`);
  await captura(pagina, "banco");
  const abrir = pagina.getByRole("button", { name: "Abrir " + id, exact: true });
  await abrir.scrollIntoViewIfNeeded();
  // Every reserve band the chart shows while it opens, recorded as drawn.
  await pagina.evaluate(() => {
    window.__bandas = [];
    let cuadros = 0;
    const mirar = () => {
      const t = window.Orvanta.graficos.capital?.tramos?.find((x) => x.nombre === "Reserva");
      if (t && t.desde !== window.__bandas.at(-1)) window.__bandas.push(t.desde);
      if (++cuadros < 1200) requestAnimationFrame(mirar);
    };
    requestAnimationFrame(mirar);
  });
  await abrir.click();
  const vistaEst = pagina.getByRole("region", { name: "Estrategia" });
  await vistaEst.getByRole("heading", { name: `Estrategia ${id} · EURUSD 1h` }).waitFor();
  // The segments are the laboratory's: the blind one ends and the reserve begins 91 days
  // before the market's last bar, and the reserve ends there.
  const ultima = ultimaVela("forex_EURUSD.csv");
  const reserva = () => pagina.evaluate(() => {
    const t = window.Orvanta.graficos.capital?.tramos || [];
    return { ciegas: t.find((x) => x.nombre === "A ciegas"), reserva: t.find((x) => x.nombre === "Reserva") };
  });
  await pagina.waitForFunction((tr) => {
    const t = window.Orvanta.graficos.capital?.tramos?.find((x) => x.nombre === "Reserva");
    return t && Math.abs(t.desde - tr) < 86400;
  }, ultima - 91 * DIA, LARGO);
  const antes = await reserva();
  const bandas = await pagina.evaluate(() => window.__bandas);
  assert.ok(bandas.every((t) => Math.abs(t - (ultima - 91 * DIA)) < DIA), "la reserva se dibujó primero en otras fechas");
  assert.equal(antes.ciegas.hasta, antes.reserva.desde);
  assert.ok(Math.abs(antes.reserva.hasta - ultima) < DIA, `la reserva acaba el ${new Date(antes.reserva.hasta * 1000).toISOString()}`);
  assert.equal(antes.reserva.estado, "sin probar");
  const tramos = vistaEst.getByRole("list", { name: "Tramos de la curva" });
  await tramos.getByText(/^Reserva 19\/04\/2022 – 19\/07\/2022 · sin probar$/).waitFor();
  await vistaEst.getByText("Calculando el detalle de " + id + "…").waitFor({ state: "hidden", timeout: 0 });
  // Win rate and exposure are shares, not gains: no sign.
  const estadisticas = await vistaEst.getByRole("table", { name: "Estadísticas" }).innerText();
  assert.match(estadisticas, /Aciertos\s+\d/);
  assert.doesNotMatch(estadisticas, /(Aciertos|Exposición)[^\n]*\+/);
  await captura(pagina, "mejor-estrategia");

  // 5. Exam and reserve: each verdict shows in this view when its task ends.
  const avisoEst = vistaEst.getByRole("status").first();
  await vistaEst.getByRole("button", { name: "Examen", exact: true }).click();
  await avisoEst.getByText("Examen en curso: tarda unos minutos.").waitFor();
  await avisoEst.getByText(new RegExp(`^El examen de ${id} ha terminado: (aprueba|suspende) el examen\\.$`)).waitFor(LARGO);
  // Rows the exam keeps no figure for say what they judge, and the table says why there is none.
  const criterios = vistaEst.getByRole("table", { name: "Criterios del examen" });
  await criterios.getByText("anual a ciegas con costes ×2 > 0 %").waitFor();
  await vistaEst.getByText(/^—: el examen guarda si la estrategia cumple, no la cifra\./).waitFor();
  await captura(pagina, "examen-hecho");
  // The reserve spends an attempt: the page asks first, with the attempts left and the exam.
  const pregunta = responder(true);
  await vistaEst.getByRole("button", { name: "Reserva", exact: true }).click();
  assert.match(await pregunta, new RegExp(`^¿Probar ${id} en la reserva\\? Gasta uno de los intentos de este mes: quedan 2 de 2\\. ${id} (aprobó|suspendió) su examen\\.`));
  await avisoEst.getByText("Prueba en la reserva en curso.").waitFor();
  await avisoEst.getByText(new RegExp(`^La prueba en la reserva de ${id} ha terminado: (aprueba|suspende) la reserva\\.$`)).waitFor(LARGO);
  const veredicto = /aprueba la reserva/.test(await avisoEst.textContent()) ? "aprobada" : "suspendida";
  await tramos.getByText(new RegExp(`^Reserva 19/04/2022 – 19/07/2022 · ${veredicto}$`)).waitFor();
  await vistaEst.getByText(new RegExp(`^Reserva: ${veredicto}`)).waitFor();
  const despues = await reserva();
  assert.ok(Math.abs(despues.reserva.desde - (ultima - 91 * DIA)) < DIA && Math.abs(despues.reserva.hasta - ultima) < DIA,
            "la reserva probada no cae donde la del laboratorio");
  // After the reserve, each count says what it covers: the trades and "Total" leave it out.
  await vistaEst.getByRole("heading", { name: /^Operaciones de la elección y a ciegas \(/ }).waitFor();
  await vistaEst.getByText(/^Las operaciones de la reserva no están en la curva ni en esta lista/).waitFor();
  await vistaEst.getByRole("table", { name: "Estadísticas" }).getByRole("columnheader", { name: "Total sin la reserva" }).waitFor();
  await captura(pagina, "reserva-hecha");
  // A second look at the reserve is refused in words, and spends no attempt.
  const intentos = (await (await fetch(base + "/api/estado")).json()).intentos_reserva;
  await vistaEst.getByRole("button", { name: "Reserva", exact: true }).click();
  await avisoEst.getByText(new RegExp(`^La reserva de ${id} no se repite: ya se probó`)).waitFor(LARGO);
  assert.equal((await (await fetch(base + "/api/estado")).json()).intentos_reserva, intentos);
  await captura(pagina, "reserva-no-se-repite");
  // The stress block speaks in words, not in the record's keys.
  await vistaEst.getByText("Calculando el detalle de " + id + "…").waitFor({ state: "hidden", ...LARGO });
  const estres = vistaEst.getByRole("heading", { name: "Prueba de estrés" });
  await estres.scrollIntoViewIfNeeded();
  assert.doesNotMatch(await estres.locator("xpath=..").innerText(), /\b(ops|neto|pf|caida|caida_peor5|cuenta|pasa|quitadas|ruina):/);
  await captura(pagina, "prueba-de-estres");

  // 6. The quick robustness study: its report in the bank view, then this view read again.
  await vistaEst.getByRole("button", { name: "Robustez rápida" }).click();
  const informe = pagina.getByLabel("Informe de robustez", { exact: true });
  await pagina.getByRole("region", { name: "Banco" }).getByRole("status").getByText(new RegExp(`^Informe de ${id}$`)).waitFor(LARGO);
  await informe.getByText(/\S/).first().waitFor();
  // The launch notice gives way to the study's end.
  await pagina.getByRole("region", { name: "Banco" }).getByText(`La robustez profesional de ${id} ha terminado: su informe está abajo.`).waitFor(LARGO);
  await informe.scrollIntoViewIfNeeded();
  await captura(pagina, "robustez-rapida");
  await nav("Estrategia");
  await avisoEst.getByText(`La robustez de ${id} ha terminado: su informe está en el banco.`).waitFor(LARGO);

  // 7. Monte Carlo of the same strategy.
  await nav("Monte Carlo");
  // The strategy open a moment ago is already in the field.
  assert.equal(await pagina.getByLabel("ID para el Monte Carlo", { exact: true }).inputValue(), id);
  await pagina.getByRole("button", { name: "Calcular Monte Carlo" }).click();
  await pagina.getByText(new RegExp(`^Monte Carlo de ${id}: `)).waitFor(LARGO);
  await captura(pagina, "montecarlo");

  // 8. A one-round workflow of the panel on screen (another ranking there than in the stored
  // file): its log and its finalists, or why it has none, in its row.
  await nav("Generador");
  const ranking = generador.getByLabel("Clasificación", { exact: true });
  const otro = await ranking.evaluate((s) => [...s.options].map((o) => o.value).find((v) => v !== s.value));
  await ranking.selectOption(otro);
  await nav("Flujos");
  const flujos = pagina.getByRole("region", { name: "Flujos" });
  // The view says what a launch would run: the generator's panel as it stands.
  await flujos.getByText(/^Correrá: EURUSD 1h · compras · población 20 · \d+ señales · \d+ filtros · clasificación «/).waitFor();
  // Its name holds a space, which the program stores as "_": the notices follow the stored name.
  for (const [etiqueta, valor] of [["Nombre del flujo", "una ronda"], ["Minutos por ronda", "2"], ["Rondas", "1"],
                                   ["Operaciones mínimas", "30"], ["Anual mínimo", "-100"]])
    await flujos.getByLabel(etiqueta, { exact: true }).fill(valor);
  // Fewer minutes than a round may take are said at the field, not stretched in silence.
  await pagina.getByRole("button", { name: "Guardar y lanzar" }).click();
  await flujos.getByText(/^Minutos por ronda: Fuera de su rango: de 5 a 1\.?440\.$/).waitFor();
  await flujos.getByLabel("Minutos por ronda", { exact: true }).fill("5");
  await flujos.getByLabel("Robustez", { exact: true }).selectOption("no");
  await pagina.getByRole("button", { name: "Guardar y lanzar" }).click();
  const filas = pagina.getByRole("table", { name: "Flujos guardados" });
  await filas.getByRole("cell", { name: "EURUSD 1h" }).waitFor();
  // Its generator is cut short from the generator view, as a person in a hurry does: the round
  // goes on with what that generation left.
  await filas.getByRole("cell", { name: /^En marcha: generando · 0 min · generación [1-9]/ }).waitFor(LARGO);
  // A second page opened mid-run (as after a reload) knows the run and announces its end; in
  // this one, "Se detendrá…" gives way to the end too.
  const otra = await contexto.newPage();
  await otra.goto(base + "/");
  const avisoOtra = otra.getByRole("region", { name: "Generador" }).getByRole("status").first();
  // The generator's view names the workflow that drives it.
  const otroGenerador = otra.getByRole("region", { name: "Generador" });
  await otroGenerador.locator('[data-cifra="restante"] b').getByText("lo marca el flujo «una_ronda»").waitFor(LARGO);
  await otroGenerador.getByText(/^Lo lleva el flujo «una_ronda»: ronda 1 de 1, 5 min de búsqueda por ronda\./).waitFor();
  await captura(otra, "generador-del-flujo");
  await nav("Generador");
  await generador.getByRole("button", { name: "Parar" }).click();
  await avisoGen.getByText("Se detendrá al acabar la generación en curso.").waitFor();
  await avisoGen.getByText(/^Generador terminado tras [\d.]+ generaci(ón|ones)\.$/).waitFor(LARGO);
  await avisoOtra.getByText(/^Generador terminado tras [\d.]+ generaci(ón|ones)\.$/).waitFor(LARGO);
  await otra.close();
  await captura(pagina, "generador-parado");
  await nav("Flujos");
  await filas.getByRole("cell", { name: /^terminado$/ }).waitFor(LARGO);
  await flujos.getByRole("status").getByText("Flujo «una_ronda» terminado.").waitFor(LARGO);
  await filas.getByLabel("Registro y finalistas de una_ronda", { exact: true }).click();
  const registro = pagina.getByLabel("Registro del flujo", { exact: true });
  await registro.getByText(/Flujo terminado · \d+ finalistas?$/m).waitFor();
  const lineas = await registro.textContent();
  assert.match(lineas, /en marcha · 1 rondas · robustez no/);
  assert.match(lineas, new RegExp(`Generando EURUSD 1h durante 5(\\.0)? min · ranking ${otro}`));
  const finalistas = await filas.getByRole("heading", { name: /^\d+ finalistas?$/ }).textContent();
  if (finalistas.startsWith("0 ")) await filas.getByRole("list", { name: "Rondas vacías" }).getByText(/^Ronda 1 sin finalistas: \S/).waitFor();
  else await filas.getByRole("table", { name: "Finalistas" }).getByRole("button", { name: /^Abrir G\d+$/ }).first().waitFor();
  await captura(pagina, "flujo-de-una-ronda");

  // 9. Data: a search shows it is working, its result downloads, and with no network the
  // download ends with its error in words.
  await nav("Datos");
  await pagina.getByLabel("Buscar mercado", { exact: true }).fill("oro");
  await pagina.getByRole("button", { name: "Buscar", exact: true }).click();
  await pagina.getByText("Buscando «oro»…").waitFor();
  const resultados = pagina.getByRole("table", { name: "Resultados de la búsqueda" });
  // Offline, the search says that the sources could not be asked.
  await pagina.getByText(/^No se pudo consultar Binance ni Yahoo \(sin conexión o sin respuesta\): solo se muestra lo que hay en el catálogo/).waitFor(LARGO);
  await captura(pagina, "busqueda-sin-red");
  await resultados.getByRole("button", { name: "Descargar XAUUSD", exact: true }).click(LARGO);
  // With no network the download gives up within about a minute; its notice goes with it, and
  // the progress line does not call it done.
  await pagina.getByText(/^Descarga con errores: /).waitFor({ timeout: 300000 });
  await pagina.getByText(/^Descargando \d+ serie/).waitFor({ state: "hidden" });
  const error = pagina.getByRole("list", { name: "Errores de la descarga" }).getByRole("listitem").first();
  await error.waitFor();
  // The error names the market and its source, not the series' internal key.
  assert.match(await error.textContent(), /^XAUUSD \(Oro\), velas horarias de Dukascopy: No hay conexión con Dukascopy: /);
  await captura(pagina, "descarga-sin-red");
  // Each catalogue row says its candles and whether they are in the folder: no two alike.
  await pagina.getByRole("table", { name: "Catálogo" }).waitFor();
  const catalogo = await pagina.getByRole("table", { name: "Catálogo" }).locator("tr").evaluateAll((fs) => fs.map((f) => f.innerText));
  assert.equal(new Set(catalogo).size, catalogo.length, "filas repetidas en el catálogo");

  // 10. A CSV with a header row imported.
  const velas = ["fecha,apertura,maximo,minimo,cierre,volumen"];
  for (let h = 0; h < 500; h++) {
    const t = new Date(Date.UTC(2024, 0, 2) + h * 3600000).toISOString().slice(0, 16).replace("T", " ");
    const p = (1.1 + 0.001 * Math.sin(h / 5)).toFixed(5);
    velas.push(`${t},${p},${(+p + 0.0005).toFixed(5)},${(+p - 0.0005).toFixed(5)},${p},${10 + h}`);
  }
  await pagina.getByLabel("Archivo CSV", { exact: true }).setInputFiles({ name: "propio.csv", mimeType: "text/csv", buffer: Buffer.from(velas.join("\n") + "\n") });
  await pagina.getByLabel("Clase del CSV", { exact: true }).selectOption({ label: "Divisas" });
  await pagina.getByLabel("Símbolo", { exact: true }).fill("PROPIO");
  const [subida] = await Promise.all([pagina.waitForResponse((r) => r.url().includes("/api/importar?"), LARGO),
                                      pagina.getByRole("button", { name: "Importar CSV" }).click()]);
  const importado = await subida.json();
  assert.equal(importado.ok, true, importado.texto);
  await pagina.getByText(importado.texto, { exact: true }).waitFor();
  await captura(pagina, "csv-importado");
  // The imported market joins the generator's list without a reload.
  await nav("Generador");
  await mercado.locator('option[value="PROPIO"]').waitFor({ state: "attached" });
  // Imported again under its name, it would be replaced whole: the page asks first, naming the
  // market and its candles; declined, nothing is sent.
  await nav("Datos");
  let subidas = 0;
  pagina.on("request", (r) => { if (r.url().includes("/api/importar?")) subidas++; });
  const reemplazo = responder(false);
  await pagina.getByRole("button", { name: "Importar CSV" }).click();
  assert.match(await reemplazo, /^Ya hay un mercado PROPIO \(Divisas\) con 500 velas\. Importar propio\.csv lo sustituye entero/);
  await pagina.getByText("Importación cancelada: PROPIO sigue como estaba.").waitFor();
  assert.equal(subidas, 0, "se subió el CSV sin confirmar");

  // 11. Closing from the page: it says the program closed and asks nothing more.
  await nav("Ajustes");
  const antesDeSalir = consola.length;
  pagina.once("dialog", (d) => d.accept());
  await pagina.getByRole("button", { name: "Salir" }).click();
  await pagina.getByText(/^Orvanta se ha cerrado\./).waitFor(LARGO);
  assert.equal(await pagina.evaluate(() => window.Orvanta.sondeoPendiente()), false, "la página sigue sondeando");
  if (programa.servidor.exitCode === null) await new Promise((r) => programa.servidor.once("exit", r));
  await captura(pagina, "programa-cerrado");

  assert.deepEqual(errores, []);
  // The page learns that the program closed from its port refusing the connection.
  assert.deepEqual(consola.filter((m, i) => m.startsWith("error") && !(i >= antesDeSalir && /ERR_CONNECTION_REFUSED/.test(m))), []);
  assert.deepEqual(ajenas, [], "la página pidió fuera del programa");
  assert.deepEqual(hallazgos, [], "hallazgos graves de accesibilidad");
}

let fallo = null;
const t0 = Date.now();
try {
  await recorrido();
} catch (e) {
  fallo = e;
  console.error(programa.registro());
  console.error("Consola del navegador:\n" + [...consola, ...errores].join("\n"));
}
try { await contexto?.close(); } catch { /* already gone */ }
const quedan = await programa.parar();
sinRed.close();
rmSync(perfil, { recursive: true, force: true });
if (!fallo && quedan.length) fallo = new Error("quedan procesos de tareas: " + quedan.join(", "));
console.log("Capturas del recorrido del programa:\n" + pasos.map((p) => "  " + p).join("\n"));
if (fallo) {
  console.error(fallo);
  process.exit(1);
}
console.log(`Recorrido del programa correcto en ${Math.round((Date.now() - t0) / 1000)} s.`);
