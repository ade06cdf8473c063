// What a person types, walked on the real program: the editor, the journal, funding and the data
// sources read every number as the page writes them, refuse a wrong value at its field with
// nothing sent, lose nothing typed, and show the result of what is saved. The built orvanta from
// an empty data folder holding the sample markets, a forex market of 420 hourly bars and one of
// five-minute bars, in Debian's headless Chromium at 1280×800, every outside source pointed at a
// closed port.
//
// Each point is checked on its own and photographed: one that fails is reported with its
// screenshot and the walk goes on, so a run names every point that holds and every one that
// does not (an older program shows which points it fails).
//
// Run by CTest from the repository root with ORVANTA_PROGRAMA and ORVANTA_CAPTURAS.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { Anfitrion } from "./anfitrion.mjs";

const PROGRAMA = process.env.ORVANTA_PROGRAMA;
const CAPTURAS = process.env.ORVANTA_CAPTURAS || join(tmpdir(), "orvanta_capturas_tecleo");
const CHROMIUM = "/usr/bin/chromium";
const ANCHO = 1280, ALTO = 800, HORA = 3600;
// A point's own waits: the program answers these in well under a second.
const PLAZO = 15000;

const programa = new Anfitrion(PROGRAMA, "orvanta_tecleo_");
const perfil = mkdtempSync(join(tmpdir(), "orvanta_chromium_"));
const sinRed = createServer((s) => s.resetAndDestroy());
const puntos = [], consola = [], errores = [];
let contexto = null, pagina = null;

// Candles of a calm random walk, one line per bar: time, open, high, low, close, volume.
function velas(desde, paso, n, semilla) {
  let x = semilla, p = 1.1;
  const lineas = [];
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) % 2147483648;
    const c = p * (1 + (x / 2147483648 - 0.5) * 0.004 + 0.0015 * Math.sin(i / 9));
    const alto = Math.max(p, c) * 1.0008, bajo = Math.min(p, c) * 0.9992;
    lineas.push([desde + i * paso, p.toFixed(5), alto.toFixed(5), bajo.toFixed(5), c.toFixed(5), 100 + (i % 50)].join(","));
    p = c;
  }
  return lineas.join("\n") + "\n";
}

async function preparar() {
  mkdirSync(CAPTURAS, { recursive: true });
  for (const f of readdirSync(CAPTURAS)) if (f.endsWith(".png")) rmSync(join(CAPTURAS, f));
  const mercados = join(programa.datos, "mercados"), minutos = join(programa.datos, "minutos");
  mkdirSync(mercados, { recursive: true });
  mkdirSync(minutos, { recursive: true });
  for (const f of readdirSync("examples/mercados")) copyFileSync(join("examples/mercados", f), join(mercados, f));
  writeFileSync(join(mercados, "forex_POCO.csv"), velas(Date.UTC(2024, 0, 1) / 1000, HORA, 420, 11));
  // Sixty days of five-minute bars, weekends included: sessions enough for the session hours.
  writeFileSync(join(minutos, "forex_MINI_5m.csv"), velas(Date.UTC(2024, 2, 1) / 1000, 300, 60 * 288, 7));
  await new Promise((hecho, mal) => { sinRed.once("error", mal); sinRed.listen(0, "127.0.0.1", hecho); });
  const nadie = `http://127.0.0.1:${sinRed.address().port}`;
  for (const v of ["ORVANTA_URL_DUKASCOPY", "ORVANTA_URL_BINANCE_DATOS", "ORVANTA_URL_BINANCE_API", "ORVANTA_URL_YAHOO_GRAFICO",
                   "ORVANTA_URL_YAHOO_BUSQUEDA", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"])
    programa.entorno[v] = nadie;
  programa.entorno.NO_PROXY = programa.entorno.no_proxy = "";
}

async function captura(nombre) {
  const archivo = join(CAPTURAS, `${String(puntos.length + 1).padStart(2, "0")}-${nombre}.png`);
  await pagina.screenshot({ path: archivo });
  return archivo;
}
// One point of the walk: its own checks, its screenshot, and its failure kept, not thrown.
async function punto(nombre, comprobar) {
  let fallo = null;
  try { await comprobar(); } catch (e) { fallo = String(e?.message ?? e).split("\n")[0]; }
  const archivo = await captura(nombre + (fallo ? "-FALLA" : ""));
  puntos.push({ nombre, fallo, archivo });
}

// Requests the page made, by action or route, since the last look.
const pedidas = [];
const pedidasDe = (nombre) => pedidas.filter((p) => p === nombre).length;
function anotarPeticiones() {
  pagina.on("request", (r) => {
    const url = new URL(r.url());
    if (url.pathname === "/api/accion") pedidas.push(r.postDataJSON()?.accion);
    else if (url.pathname.startsWith("/api/") && url.pathname !== "/api/estado") pedidas.push(url.pathname.slice(5));
  });
}
// The next dialog's text, answered yes or no; "" when none opens within the point's wait.
const responder = (si) => Promise.race([
  new Promise((hecho) => pagina.once("dialog", async (d) => { hecho(d.message()); await (si ? d.accept() : d.dismiss()); })),
  new Promise((hecho) => setTimeout(() => hecho(""), PLAZO)),
]);
const api = async (camino) => (await fetch(programa.base + camino, { headers: { "X-Token": programa.token } })).json();
const banco = () => JSON.parse(readFileSync(join(programa.datos, "banco", "banco.json"), "utf8"));
const dentroDeLaVentana = async (l) => {
  const c = await l.boundingBox();
  return c && c.y >= 0 && c.y + c.height <= ALTO;
};

async function recorrido() {
  await preparar();
  await programa.arrancar();
  contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: CHROMIUM, headless: true, viewport: { width: ANCHO, height: ALTO },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  contexto.setDefaultTimeout(PLAZO);
  pagina = contexto.pages()[0] || (await contexto.newPage());
  pagina.on("console", (m) => consola.push(`${m.type()}: ${m.text()}`));
  pagina.on("pageerror", (e) => errores.push(String(e)));
  anotarPeticiones();
  const nav = (nombre) => pagina.getByRole("navigation").getByRole("button", { name: nombre, exact: true }).click();
  await pagina.goto(programa.base + "/");
  await pagina.waitForFunction(() => window.Orvanta.estado?.editor);

  // ---------- editor ----------
  await nav("Editor");
  const ed = pagina.getByRole("region", { name: "Editor" });
  const campo = (etiqueta) => ed.getByLabel(etiqueta, { exact: true });
  // The error said under a field, which begins with the field's label.
  const errorCampo = (texto) => ed.locator(".error-campo").filter({ hasText: texto });
  const avisoEd = ed.getByRole("status").filter({ hasText: /\S/ }).last();
  const resultado = ed.getByRole("region", { name: "Resultado de la prueba" });
  await campo("Mercado del editor").selectOption("EURUSD");
  await campo("Marco del editor").selectOption("1h");

  await punto("editor-parametro-de-un-decimal", async () => {
    await campo("Señal de entrada").selectOption({ label: "Bollinger" });
    const rango = ed.locator(".campo-numero").filter({ has: pagina.getByLabel("Desviaciones", { exact: true }) }).locator(".rango-campo");
    assert.equal(await rango.textContent(), "de 1,5 a 5,25");
    await campo("Desviaciones").fill("2,25");
    const antes = pedidasDe("editor_probar");
    await ed.getByRole("button", { name: "Probar", exact: true }).click();
    await errorCampo(/^Desviaciones: Como mucho un decimal/).waitFor();
    assert.equal(pedidasDe("editor_probar"), antes);
    await campo("Desviaciones").fill("2,2");
    const [peticion] = await Promise.all([pagina.waitForRequest((r) => r.url().endsWith("/api/accion")),
                                          ed.getByRole("button", { name: "Probar", exact: true }).click()]);
    assert.equal(peticion.postDataJSON().gen.p[1], 2.2);
    await avisoEd.getByText("Prueba hecha.").waitFor();
  });
  await campo("Señal de entrada").selectOption({ label: "RSI" });

  await punto("editor-numeros-en-su-campo", async () => {
    const antes = pedidasDe("editor_probar");
    await campo("Periodo").fill("14,5");
    await campo("Nivel").fill("abc");
    await campo("Stop (ATR)").fill("1.000");
    await campo("Velas como máximo").fill("1,5");
    await ed.getByRole("button", { name: "Probar", exact: true }).click();
    await errorCampo("Periodo: Tiene que ser un número entero.").waitFor();
    await errorCampo("Nivel: «abc» no es un número: escribe, por ejemplo, 25.").waitFor();
    await errorCampo("Stop (ATR): Fuera de su rango: de 0,25 a 10.").waitFor();
    await errorCampo("Velas como máximo: Tiene que ser un número entero.").waitFor();
    assert.equal(pedidasDe("editor_probar"), antes, "se envió la prueba con campos mal");
    assert.ok(await dentroDeLaVentana(avisoEd), "el aviso del rechazo no está a la vista");
  });

  await punto("editor-rangos-reales", async () => {
    const rango = (etiqueta) => ed.locator(".campo-numero").filter({ has: pagina.getByLabel(etiqueta, { exact: true }) }).locator(".rango-campo").textContent();
    assert.equal(await rango("Periodo"), "de 2 a 45, entero");
    assert.equal(await rango("Nivel"), "de 5 a 52, entero");
    await campo("Periodo").fill("45");
    await campo("Nivel").fill("52");
    await campo("Stop (ATR)").fill("1,5");
    await campo("Velas como máximo").fill("20");
    const [peticion] = await Promise.all([pagina.waitForRequest((r) => r.url().endsWith("/api/accion")),
                                          ed.getByRole("button", { name: "Probar", exact: true }).click()]);
    const g = peticion.postDataJSON().gen;
    assert.deepEqual([g.p, g.stop, g.barras], [[45, 52], 1.5, 20]);
    await resultado.getByText(/el RSI de 45/).waitFor();
    await avisoEd.getByText("Prueba hecha.").waitFor();
  });

  await punto("editor-hora-solo-en-minutos", async () => {
    const hora = campo("Filtro").locator("option", { hasText: "Hora de la sesión" });
    assert.equal(await hora.isDisabled(), true, "«Hora de la sesión» se ofrece en 1h");
    assert.match(await hora.textContent(), /solo en velas de minutos/);
    await campo("Filtro").selectOption({ label: "Día de la semana" });
    const dias = ed.getByRole("group", { name: "Días" });
    assert.equal(await dias.locator("input:checked").count(), 0, "hay días marcados de antemano");
    const antes = await ed.getByRole("list", { name: "Filtros añadidos" }).locator("li").count();
    await ed.getByRole("button", { name: "Añadir filtro" }).click();
    await ed.getByText("No se ha añadido: marca algún día.").waitFor();
    assert.equal(await ed.getByRole("list", { name: "Filtros añadidos" }).locator("li").count(), antes);
  });

  let guardada = null;
  await punto("editor-resultado-caducado-y-guardar-probando", async () => {
    await campo("Stop (ATR)").fill("2");
    await ed.getByText(/^La estrategia ha cambiado desde esta prueba/).waitFor();
    assert.ok(await resultado.evaluate((r) => r.classList.contains("caducado")));
    await ed.getByRole("button", { name: "Guardar en el banco" }).click();
    await avisoEd.getByText(/^G\d{5} guardada en el banco\./).waitFor();
    guardada = /^(G\d{5})/.exec(await avisoEd.textContent())[1];
    assert.ok(await ed.getByText(/^La estrategia ha cambiado desde esta prueba/).isHidden(), "el resultado guardado sigue marcado como viejo");
    const entrada = banco().find((e) => e.id === guardada);
    const ops = await resultado.getByRole("table", { name: "Estadísticas de la prueba" }).getByRole("row", { name: /^Operaciones/ }).locator("td").allTextContents();
    assert.deepEqual(ops, [entrada.eleccion.ops, entrada.ciegas.ops].map((n) => n.toLocaleString("es-ES")), "las cifras a la vista no son las guardadas");
    assert.equal(entrada.gen.stop, 2);
    // A change after the save: the notice of the saved strategy goes.
    await campo("Velas como máximo").fill("21");
    await avisoEd.getByText(/guardada en el banco/).waitFor({ state: "detached" });
    await campo("Velas como máximo").fill("20");
  });

  await punto("editor-inicio-de-la-eleccion", async () => {
    const texto = await resultado.getByText(/^Elección \d\d\/\d\d\/\d{4} – /).textContent();
    const inicio = /^Elección (\S+)/.exec(texto)[1];
    await ed.getByRole("button", { name: "Guardar en el banco" }).click();
    await avisoEd.getByText("Esa estrategia ya está en el banco o en el archivo.").waitFor();
    await nav("Banco");
    await pagina.getByRole("button", { name: "Abrir " + guardada, exact: true }).click();
    const tramos = pagina.getByRole("region", { name: "Estrategia" }).getByRole("list", { name: "Tramos de la curva" });
    await tramos.getByText(/^Elección /).waitFor();
    assert.equal(/^Elección (\S+)/.exec(await tramos.getByText(/^Elección /).textContent())[1], inicio, "la elección empieza otro día que en la prueba");
  });

  await punto("editor-pocos-datos", async () => {
    await nav("Editor");
    await campo("Mercado del editor").selectOption("POCO");
    await campo("Marco del editor").selectOption("1h");
    await ed.getByRole("button", { name: "Probar", exact: true }).click();
    const tabla = resultado.getByRole("table", { name: "Estadísticas de la prueba" });
    await tabla.getByRole("columnheader", { name: "A ciegas (pocos datos)" }).waitFor();
    assert.doesNotMatch(await tabla.textContent(), /−100|-100/);
    await resultado.getByText(/^«A ciegas»: muy pocos datos\. POCO en 1h da a este tramo \d+ velas y hacen falta 50/).waitFor();
    const antes = banco().length;
    const pregunta = responder(false);
    await ed.getByRole("button", { name: "Guardar en el banco" }).click();
    assert.match(await pregunta, /^El tramo a ciegas de POCO en 1h tiene muy pocos datos/);
    await avisoEd.getByText(/^No se ha guardado/).waitFor();
    assert.equal(banco().length, antes);
  });

  await punto("editor-orden-breakeven-y-cierre", async () => {
    await campo("Mercado del editor").selectOption("MINI");
    await campo("Marco del editor").selectOption("5m");
    await campo("Orden de entrada").selectOption("stop");
    await campo("Distancia de la orden (ATR)").fill("4");
    await campo("Velas que espera la orden").fill("2,5");
    await ed.getByLabel("Stop a la entrada (breakeven)").check();
    await campo("Breakeven al ganar (veces el riesgo)").fill("0,1");
    const antes = pedidasDe("editor_probar");
    await ed.getByRole("button", { name: "Probar", exact: true }).click();
    await errorCampo(/^Distancia de la orden \(ATR\): Fuera de su rango: de 0,05 a 3\.$/).waitFor();
    await errorCampo("Velas que espera la orden: Tiene que ser un número entero.").waitFor();
    await errorCampo("Breakeven al ganar (veces el riesgo): Fuera de su rango: de 0,25 a 10.").waitFor();
    assert.equal(pedidasDe("editor_probar"), antes);
    await campo("Distancia de la orden (ATR)").fill("0,5");
    await campo("Velas que espera la orden").fill("3");
    await campo("Breakeven al ganar (veces el riesgo)").fill("1,5");
    await ed.getByLabel("Cerrar al acabar el día de Nueva York").check();
    // The session hours, offered on five-minute bars and said as clock times.
    await campo("Filtro").selectOption({ label: "Hora de la sesión" });
    await campo("Desde la hora de la sesión").fill("0");
    await campo("Hasta la hora de la sesión").fill("3");
    await ed.getByText("Ahora: de 9:30 a 12:29, hora de Nueva York.").waitFor();
    await ed.getByRole("button", { name: "Añadir filtro" }).click();
    await ed.getByRole("list", { name: "Filtros añadidos" }).getByText(/^Hora de la sesión · Desde la hora de la sesión 0 · Hasta la hora de la sesión 3/).waitFor();
    await ed.getByRole("button", { name: "Probar", exact: true }).click();
    await avisoEd.getByText("Prueba hecha.").waitFor();
    const reglas = await resultado.getByRole("table", { name: "Reglas de la prueba" }).textContent();
    assert.match(reglas, /cierre al final de la sesión/);
    await ed.getByRole("button", { name: "Guardar en el banco" }).click();
    await avisoEd.getByText(/^G\d{5} guardada en el banco\./).waitFor();
    const id = /^(G\d{5})/.exec(await avisoEd.textContent())[1];
    const g = banco().find((e) => e.id === id).gen;
    assert.deepEqual([g.entrada, g.be, g.sesion, g.filtros[0]], [{ tipo: "stop", k: 0.5, vence: 3 }, 1.5, true, { t: "hora", desde: 0, hasta: 3 }]);
  });

  await punto("editor-rechazo-a-la-vista", async () => {
    await ed.locator(".izquierda").evaluate((p) => { p.scrollTop = 0; });
    await ed.getByRole("button", { name: "Guardar en el banco" }).click();
    await avisoEd.getByText("Esa estrategia ya está en el banco o en el archivo.").waitFor();
    assert.ok(await dentroDeLaVentana(avisoEd), "el rechazo quedó fuera de la vista");
    assert.equal(await ed.locator("[aria-invalid]").count(), 0, "hay campos marcados sin falta");
  });

  // ---------- journal ----------
  await nav("Diario");
  const diario = pagina.getByRole("region", { name: "Diario" });
  const cd = (etiqueta) => diario.getByLabel(etiqueta, { exact: true });
  const avisoD = diario.getByRole("status").filter({ hasText: /\S/ });
  const anadir = diario.getByRole("button", { name: "Añadir operación" });

  await punto("diario-numeros-en-su-campo", async () => {
    const antes = pedidasDe("reto_anadir");
    for (const [k, v] of [["Fecha", "31/02/2026"], ["Entrada", "1,0850"], ["Stop", "abc"], ["Salida", "-1"], ["Emoción", "3,5"], ["R", "1.5.5"]])
      await cd(k).fill(v);
    await anadir.click();
    for (const t of ["Fecha: «31/02/2026» no es una fecha", "Stop: «abc» no es un número", "Salida: Fuera de su rango: más de 0",
                     "Emoción: Tiene que ser un número entero.", "R: «1.5.5» no es un número"])
      await diario.getByText(t).waitFor();
    await cd("Emoción").fill("9");
    await anadir.click();
    await diario.getByText("Emoción: Fuera de su rango: de 1 a 5, entero.").waitFor();
    assert.equal(pedidasDe("reto_anadir"), antes);
    assert.equal(await cd("Entrada").inputValue(), "1,0850", "se perdió lo escrito");
  });

  await punto("diario-nota-larga", async () => {
    const larga = "Nota larga de prueba. ".repeat(49) + "Fin.";
    await cd("Nota").fill(larga);
    const n = await pagina.evaluate((x) => window.Orvanta.numeros.entero(x), [...larga].length);
    await diario.getByText(`${n} de 300 caracteres`).waitFor();
    await anadir.click();
    await diario.getByText(`Nota: Como mucho 300 caracteres: tiene ${n}.`).waitFor();
    assert.equal(await cd("Nota").inputValue(), larga);
  });

  await punto("diario-vacia", async () => {
    for (const k of ["Fecha", "Entrada", "Stop", "Salida", "Emoción", "R", "Nota"]) await cd(k).fill("");
    const antes = pedidasDe("reto_anadir");
    await anadir.click();
    await avisoD.getByText(/^No se ha añadido: la operación está vacía/).waitFor();
    assert.equal(pedidasDe("reto_anadir"), antes);
  });

  await punto("diario-fechas-y-precios-en-una-forma", async () => {
    for (const [n, fecha, entrada] of [[1, "18/12/2026", "1,085"], [2, "2026-12-17", "1.1012"]]) {
      await cd("Fecha").fill(fecha);
      await cd("Activo").fill("EURUSD");
      await cd("Entrada").fill(entrada);
      await cd("Stop").fill("1,08");
      await cd("Salida").fill("1,095");
      await anadir.click();
      await avisoD.getByText(`Operación ${n} de 20 guardada.`, { exact: true }).waitFor();
    }
    const guardadas = await api("/api/reto");
    assert.deepEqual(guardadas.map((o) => [o.fecha, o.entrada]), [["2026-12-18", 1.085], ["2026-12-17", 1.1012]]);
    const filas = diario.getByRole("table", { name: "Operaciones del diario" }).getByRole("row");
    await filas.filter({ hasText: "18/12/2026" }).getByText("1,085", { exact: true }).waitFor();
    await filas.filter({ hasText: "17/12/2026" }).getByText("1,1012", { exact: true }).waitFor();
  });

  await punto("diario-borrar-pregunta", async () => {
    const filas = diario.getByRole("table", { name: "Operaciones del diario" }).getByRole("row");
    const fila = filas.filter({ hasText: "17/12/2026" });
    let pregunta = responder(false);
    await fila.getByRole("button", { name: /^Borrar/ }).click();
    assert.match(await pregunta, /^¿Borrar la operación \(17\/12\/2026, EURUSD\) del diario\?/);
    await avisoD.getByText("No se ha borrado nada.").waitFor();
    assert.equal((await api("/api/reto")).length, 2);
    pregunta = responder(true);
    await fila.getByRole("button", { name: /^Borrar/ }).click();
    await pregunta;
    await fila.waitFor({ state: "detached" });
  });

  // ---------- funding ----------
  await nav("Fondeo");
  const fondeo = pagina.getByRole("region", { name: "Fondeo" });
  const cf = (etiqueta) => fondeo.getByLabel(etiqueta, { exact: true });

  await punto("fondeo-id-vacio", async () => {
    await cf("ID para el fondeo").fill("");
    const antes = pedidasDe("fondeo");
    await fondeo.getByRole("button", { name: "Ver veredictos" }).click();
    await fondeo.getByText("ID para el fondeo: Escribe el ID de una estrategia del banco, como G00001.").waitFor();
    assert.equal(pedidasDe("fondeo"), antes);
    assert.doesNotMatch(await fondeo.textContent(), /Error[A-Z]/);
  });

  await punto("fondeo-graficos-vacios-dicen-por-que", async () => {
    const tamanos = fondeo.getByLabel("Aprobados por tamaño", { exact: true });
    await tamanos.scrollIntoViewIfNeeded();
    await tamanos.getByText(/Aparece al pulsar «Ver detalle»/).waitFor();
    await fondeo.getByLabel("Intentos de ejemplo", { exact: true }).getByText(/Aparece al pulsar «Ver detalle»/).waitFor();
    await fondeo.getByLabel("Reto en curso", { exact: true }).getByText(/^Sin retos en directo: /).waitFor();
  });

  await punto("fondeo-cabeceras-en-intentos", async () => {
    await cf("ID para el fondeo").fill(guardada);
    await fondeo.getByRole("button", { name: "Ver veredictos" }).click();
    await fondeo.getByText(new RegExp(`^Veredictos de ${guardada}`)).waitFor();
    const cabeceras = await fondeo.getByRole("table").first().getByRole("columnheader").allTextContents();
    for (const t of ["Suspenden por pérdida diaria (% de intentos)", "Suspenden por pérdida máxima (% de intentos)", "Se quedan sin tiempo (% de intentos)"])
      assert.ok(cabeceras.includes(t), "falta la cabecera " + t);
  });

  await punto("fondeo-reglas-entre-vistas", async () => {
    const reglas = cf("Reglas de fondeo");
    await reglas.scrollIntoViewIfNeeded();
    await pagina.waitForFunction(() => document.querySelector('[aria-label="Reglas de fondeo"]').value.length > 100);
    const texto = await reglas.inputValue();
    assert.doesNotMatch(texto, /"nombre"/, "el nombre se ofrece para editar");
    const editado = texto.replace(/"capital": (\d+)/, (m, n) => `"capital": ${Number(n) + 1}`);
    await reglas.fill(editado);
    await nav("Diario");
    await nav("Fondeo");
    await fondeo.getByText("Tienes cambios sin guardar en las reglas: «Guardar reglas» los guarda.").waitFor();
    assert.equal(await reglas.inputValue(), editado, "la edición sin guardar se perdió");
  });

  await punto("fondeo-reglas-nombre", async () => {
    const reglas = cf("Reglas de fondeo");
    const lista = JSON.parse(await reglas.inputValue());
    lista[0].nombre = "Mi cuenta favorita";
    await reglas.fill(JSON.stringify(lista, null, 1));
    const antes = pedidasDe("fondeo_reglas_guardar");
    await fondeo.getByRole("button", { name: "Guardar reglas" }).click();
    await fondeo.getByText("No se han guardado: así se perdería o cambiaría lo escrito.").waitFor();
    await fondeo.getByText(/el nombre no se escribe: se forma con la empresa, el programa y la cuenta/).waitFor();
    assert.equal(pedidasDe("fondeo_reglas_guardar"), antes);
    assert.doesNotMatch(await fondeo.textContent(), /Reglas guardadas/);
    await fondeo.getByText("No se han guardado: así se perdería o cambiaría lo escrito.").scrollIntoViewIfNeeded();
  });

  await punto("fondeo-reglas-guardadas-sin-nombre", async () => {
    const reglas = cf("Reglas de fondeo");
    const lista = JSON.parse(await reglas.inputValue());
    delete lista[0].nombre;
    await reglas.fill(JSON.stringify(lista, null, 1));
    await fondeo.getByRole("button", { name: "Guardar reglas" }).click();
    await fondeo.getByText(/^Reglas guardadas \(/).waitFor();
  });

  await punto("fondeo-multiplicador", async () => {
    await cf("Estrategia del reto").fill(guardada);
    const antes = pedidasDe("fondeo_directo_crear");
    for (const [m, t] of [["abc", "«abc» no es un número"], ["1,3", "Fuera de su rango: uno de 0,25 · 0,5 · 0,75 · 1 · 1,5 · 2 · 3 · 4 · 6."]]) {
      await cf("Multiplicador").fill(m);
      await fondeo.getByRole("button", { name: "Empezar reto" }).click();
      await fondeo.getByText("Multiplicador: " + t, { exact: false }).waitFor();
    }
    assert.equal(pedidasDe("fondeo_directo_crear"), antes);
    await cf("Multiplicador").fill("0,5");
    await fondeo.getByRole("button", { name: "Empezar reto" }).click();
    await fondeo.getByText(/^Reto en directo creado: /).waitFor();
    const retos = (await api("/api/fondeo_directo")).retos;
    assert.equal(retos.at(-1).m, 0.5);
    const pregunta = responder(false);
    await fondeo.getByRole("button", { name: "Borrar el reto " + retos.at(-1).rid }).click();
    assert.match(await pregunta, /^¿Borrar el reto /);
    await fondeo.getByText(`El reto ${retos.at(-1).rid} sigue.`).waitFor();
  });

  // ---------- data sources ----------
  await nav("Datos");
  const datos = pagina.getByRole("region", { name: "Datos" });
  const cdat = (etiqueta) => datos.getByLabel(etiqueta, { exact: true });

  await punto("datos-anos", async () => {
    await datos.getByRole("table", { name: "Catálogo" }).waitFor();
    const antes = pedidasDe("descargar");
    for (const [v, t] of [["diez", "«diez» no es un número"], ["1.000", "Fuera de su rango: de 0,25 a 10."]]) {
      await cdat("Años de velas de minutos").fill(v);
      await datos.getByRole("table", { name: "Catálogo" }).getByRole("button", { name: /^Descargar / }).first().click();
      await datos.getByText("Años de velas de minutos: " + t, { exact: false }).waitFor();
    }
    assert.equal(pedidasDe("descargar"), antes);
  });

  await punto("datos-puerto-en-su-campo", async () => {
    const antes = pedidasDe("corredor_probar");
    for (const [v, t] of [["abc", "«abc» no es un número"], ["", "Escribe un número"], ["70000", "Fuera de su rango: de 1 a 65.535, entero."],
                          ["4001,5", "Tiene que ser un número entero."]]) {
      await cdat("Puerto").fill(v);
      await datos.getByRole("button", { name: "Probar la conexión" }).click();
      await datos.getByText("Puerto: " + t, { exact: false }).waitFor();
    }
    assert.equal(pedidasDe("corredor_probar"), antes);
  });

  await punto("datos-corredor-en-palabras", async () => {
    await cdat("Puerto").fill(String(sinRed.address().port));
    await datos.getByRole("button", { name: "Probar la conexión" }).click();
    await datos.getByText(/^Probando la conexión/).waitFor({ state: "detached", timeout: 60000 });
    assert.doesNotMatch(await datos.textContent(), /Error[A-Z][a-z]+:/);
  });

  await punto("datos-mt5-sin-terminal", async () => {
    const antes = pedidasDe("mt5_importar");
    await datos.getByRole("button", { name: "Importar de MetaTrader 5" }).click();
    await datos.getByText(/^No hay nada que importar: no se encontró MetaTrader 5/).waitFor();
    assert.equal(pedidasDe("mt5_importar"), antes);
  });

  // ---------- the generator's pace on a loaded machine ----------
  await punto("generador-ritmo-con-generaciones-lentas", async () => {
    // A run ten minutes old whose generations each take a minute: the page sees the count move
    // once a minute at most. The pace comes from the run's own start and last write.
    const inicio = Date.now() / 1000 - 600;
    const ahora = new Date();
    const hora = [ahora.getDate(), ahora.getMonth() + 1].map((n) => String(n).padStart(2, "0")).join("/") + "/" + ahora.getFullYear() +
      " " + [ahora.getHours(), ahora.getMinutes()].map((n) => String(n).padStart(2, "0")).join(":");
    await pagina.route("**/api/estado", async (ruta) => {
      const real = await ruta.fetch();
      const e = await real.json();
      e.en_marcha = true;
      e.estado = { ...e.estado, en_marcha: true, inicio, hora, generacion: 10, evaluadas: 1200, config: { generaciones: 0 } };
      await ruta.fulfill({ response: real, body: JSON.stringify(e) });
    });
    await nav("Generador");
    const ritmo = pagina.getByRole("region", { name: "Generador" }).locator('[data-cifra="ritmo"] b');
    await ritmo.getByText(/^\d+(,\d)? por segundo$/).waitFor();
    await pagina.unroute("**/api/estado");
  });
}

let fallo = null;
const t0 = Date.now();
try {
  await recorrido();
} catch (e) {
  fallo = e;
  console.error(programa.registro());
}
try { await contexto?.close(); } catch { /* already gone */ }
const quedan = await programa.parar();
sinRed.close();
rmSync(perfil, { recursive: true, force: true });
for (const p of puntos) console.log((p.fallo ? "FALLA  " : "bien   ") + p.nombre + (p.fallo ? ": " + p.fallo : "") + "\n       " + p.archivo);
const fallidos = puntos.filter((p) => p.fallo);
if (!fallo && fallidos.length) fallo = new Error(fallidos.length + " de " + puntos.length + " puntos fallan");
if (!fallo && errores.length) fallo = new Error("errores de la página: " + errores.join("; "));
if (!fallo && quedan.length) fallo = new Error("quedan procesos de tareas: " + quedan.join(", "));
if (fallo) {
  console.error("Consola del navegador:\n" + [...consola, ...errores].join("\n"));
  console.error(fallo);
  process.exit(1);
}
console.log(`Recorrido de lo tecleado correcto en ${Math.round((Date.now() - t0) / 1000)} s.`);
