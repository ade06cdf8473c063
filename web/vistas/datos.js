// Data: the catalogue and downloads, the CSV upload, MetaTrader 5 and Interactive Brokers.
import { aviso, boton, campo, el, lista, vaciar } from "../comun/dom.js";
import { esNumero, numeros } from "../comun/formatos.js";
import { accion, leer, pedir, sinNombresInternos } from "../comun/peticiones.js";
import { alEstado, estadoActual, sondeoLeido, sondeoTrasAhora } from "../comun/almacen.js";
import { tablaLista } from "../comun/piezas.js";
import { leerJson } from "../comun/json.js";
import { CLASES } from "../comun/reglas.js";
import { campoNumero, leerCampos } from "../comun/campos.js";

// Years of minute history the program fetches (it brings any other value within these).
const ANOS = { min: 0.25, max: 10 };
const PUERTO = { entero: true, min: 1, max: 65535 };

// The download sources by the code the program gives them.
const FUENTES = { duka: "Dukascopy", binance: "Binance", yahoo: "Yahoo", ib: "Interactive Brokers" };
const VELAS = { "1d": "diarias", "1h": "horarias", "5m": "de 5 minutos", "1m": "de 1 minuto" };

// A download's error line as a person reads it: the program writes the series' own key first
// ("duka:materia:XAUUSD:1h: …", or "XAUUSD 1h: …"); the page names the market and the source.
function errorDescarga(linea, nombreDe) {
  const t = sinNombresInternos(linea);
  let m = /^([a-z0-9_]+):([a-z]+):([^:\s]+):(\w+): ([\s\S]*)$/.exec(t);
  if (m) {
    const [, fuente, clase, sim, velas, resto] = m;
    const nombre = nombreDe(clase, sim);
    return sim + (nombre ? " (" + nombre + ")" : "") + ", velas " + (VELAS[velas] ?? velas) + " de " + (FUENTES[fuente] ?? fuente) + ": " + resto;
  }
  m = /^([^\s:]+) (1m|5m|1h|1d): ([\s\S]*)$/.exec(t);
  if (m) {
    const nombre = nombreDe(null, m[1]);
    return m[1] + (nombre ? " (" + nombre + ")" : "") + ", velas " + VELAS[m[2]] + ": " + m[3];
  }
  return t;
}

export const vista = { clave: "datos", titulo: "Datos", construir(s) {
  const avisoDatos = el("div", { clase: "aviso", role: "status" });
  const progreso = el("div", { role: "group", "aria-label": "Progreso de la descarga" });
  const busca = el("input", { type: "text" });
  const resultados = el("div"), catalogo = el("div");
  const anos = campoNumero("Años de velas de minutos", ANOS, { value: 10 });
  // The browser's own file button speaks its own language: ours says it in Spanish.
  const archivo = el("input", { type: "file", accept: ".csv,text/csv", "aria-label": "Archivo CSV", hidden: true });
  const elegido = el("span", { clase: "suave archivo-elegido", role: "status", texto: "Ningún archivo elegido" });
  archivo.addEventListener("change", () => {
    const f = archivo.files[0];
    elegido.textContent = f ? f.name + " (" + numeros.decimal(f.size / 1024, 1) + " KB)" : "Ningún archivo elegido";
  });
  const elegir = boton("Elegir archivo CSV…", () => archivo.click());
  const clase = el("select", {}, CLASES.map(([v, t]) => el("option", { value: v, texto: t, selected: v === "forex" }))), simbolo = el("input", { type: "text" }), velas = el("input", { type: "text", value: "1h" }), zona = el("input", { type: "text", value: "UTC" });
  const avisoImp = el("div", { clase: "aviso", role: "status" });
  const mt5 = el("div"), avisoMt5 = el("div", { clase: "aviso", role: "status" });
  const puerto = campoNumero("Puerto", PUERTO, { value: "7497" }), buscaIb = el("input", { type: "text" });
  const avisoIb = el("div", { clase: "aviso", role: "status" }), resultadosIb = el("div");
  s.append(el("h2", { texto: "Datos de mercado" }), avisoDatos, progreso,
    el("div", { clase: "botones" }, campo("Buscar mercado", busca), boton("Buscar", buscar), anos.nodo,
      boton("Recargar mercados", recargar)),
    el("p", { clase: "suave", texto: "«Años» cuenta para las velas de 1 y 5 minutos; las horarias y diarias se bajan con toda la historia que da la fuente." }),
    resultados,
    el("h3", { texto: "Importar un CSV" }),
    el("div", { clase: "botones" }, archivo, elegir, elegido, campo("Clase del CSV", clase), campo("Símbolo", simbolo), campo("Velas", velas), campo("Zona horaria", zona),
      boton("Importar CSV", importar)), avisoImp,
    el("h3", { texto: "Catálogo" }), el("div", { clase: "catalogo-caja", tabindex: 0, role: "group", "aria-label": "Catálogo de mercados" }, catalogo),
    el("h3", { texto: "MetaTrader 5" }), el("div", { clase: "botones" }, boton("Ver MetaTrader 5", cargarMt5), boton("Instalar el script", instalarScript),
      boton("Importar de MetaTrader 5", importarMt5)), avisoMt5, mt5,
    el("h3", { texto: "Interactive Brokers" }),
    el("div", { clase: "botones" }, puerto.nodo, boton("Probar la conexión", probarIb), campo("Buscar en el corredor", buscaIb), boton("Buscar en IB", buscarIb)),
    avisoIb, resultadosIb);

  // The button waits for the answer: a second click meanwhile asks for nothing.
  const fila = (ids, texto) => {
    const b = boton("Descargar", async () => {
      b.disabled = true;
      try { await descargar(ids); } finally { b.disabled = false; }
    }, { "aria-label": "Descargar " + texto });
    return b;
  };
  // A download's notice lasts while the polls see it run; its end is said by the progress line.
  let descargaDesde = null, descargaVista = false;
  async function descargar(ids) {
    const v = leerCampos({ anos });
    if (!v) { aviso(avisoDatos, "No se ha descargado nada: revisa el campo marcado en rojo.", "mal"); return; }
    const r = await accion({ accion: "descargar", ids, anos: v.anos });
    aviso(avisoDatos, r.texto, r.ok ? "ok" : "mal");
    if (r.ok) descargaDesde = sondeoTrasAhora();
  }
  // A catalogue entry is one series (its own id and candles); a search result may stand for
  // several (ids), downloaded together.
  const idsDe = (m) => (Array.isArray(m.ids) ? m.ids.map(String).filter(Boolean) : m.id ? [String(m.id)] : []);
  // Market names as the catalogue, the searches and the market list give them, for the errors.
  const nombres = new Map();
  const anotar = (l) => { for (const m of l) if (m?.sim && m.nombre) nombres.set((m.clase ?? "") + ":" + m.sim, String(m.nombre)); };
  const nombreDe = (clase, sim) => nombres.get((clase ?? "") + ":" + sim) ??
    [...nombres.entries()].find(([k]) => k.endsWith(":" + sim) && (clase == null || k.startsWith(clase + ":")))?.[1] ?? null;
  function tablaMercados(l, etiqueta) {
    anotar(l);
    return el("table", { "aria-label": etiqueta }, el("tr", {}, ["Mercado", "Nombre", "Velas", "Fuente", "En la carpeta", "Acción"].map((x) => el("th", { scope: "col", texto: x }))),
      l.map((m) => {
        const ids = idsDe(m);
        const velas = m.velas == null ? "" : VELAS[m.velas] ?? String(m.velas);
        return el("tr", {}, el("td", { texto: String(m.sim ?? m.id ?? "") }), el("td", { texto: String(m.nombre ?? "") }),
          el("td", { texto: velas }), el("td", { texto: FUENTES[m.fuente] ?? String(m.origen ?? m.fuente ?? "") }),
          el("td", { texto: m.descargado == null ? "" : m.descargado ? "descargado" : "no" }),
          el("td", {}, ids.length ? fila(ids, String(m.sim ?? ids[0]) + (velas && m.ids == null ? " (" + velas + ")" : "")) : null));
      }));
  }
  async function cargarCatalogo() {
    const r = await leer("/api/catalogo");
    const d = r.datos;
    const l = Array.isArray(d) ? d : Object.entries(d || {}).flatMap(([grupo, xs]) => lista(xs).map((x) => ({ ...x, grupo })));
    vaciar(catalogo, l.length ? tablaMercados(l, "Catálogo") : el("p", { texto: "El catálogo está vacío." }));
  }
  // The search asks the sources over the network and can take seconds: it says so meanwhile.
  let busqueda = 0;
  async function buscar() {
    const esta = ++busqueda;
    vaciar(resultados, el("p", { clase: "aviso espera", role: "status", texto: "Buscando «" + busca.value.trim() + "»…" }));
    const r = await leer("/api/buscar_mercado?q=" + encodeURIComponent(busca.value));
    if (esta !== busqueda) return;
    const l = Array.isArray(r.datos) ? r.datos : lista(r.datos?.resultados ?? r.datos?.lista);
    // Sources that could not be asked leave their markets out: said above what was found.
    const sin = (r.cabeceras?.get("X-Fuentes-Sin-Respuesta") ?? "").split(",").map((x) => x.trim()).filter(Boolean);
    const sinTexto = sin.length ? "No se pudo consultar " + sin.join(" ni ") + " (sin conexión o sin respuesta): " +
      (l.length ? "solo se muestra lo que hay en el catálogo del programa." : "el catálogo del programa no tiene nada para «" + busca.value.trim() + "».") : null;
    vaciar(resultados, sinTexto ? el("p", { clase: "aviso mal", texto: sinTexto }) : null,
      l.length ? tablaMercados(l, "Resultados de la búsqueda") : sinTexto ? null : el("p", { texto: r.datos?.texto ?? "Sin resultados." }));
  }
  async function recargar() {
    const r = await accion({ accion: "recargar_mercados" });
    aviso(avisoDatos, r.texto, r.ok ? "ok" : "mal");
  }
  // Candle counts of the markets imported from this page, from each import's reply.
  const importadas = new Map();
  // The file goes as the request body itself, bytes unchanged.
  async function importar() {
    const f = archivo.files[0];
    if (!f) { aviso(avisoImp, "Elige un archivo CSV.", "mal"); return; }
    // An import under a name that exists replaces that market whole: said before it happens.
    const sim = String(simbolo.value).toUpperCase().replace(/[^A-Z0-9.-]/g, "");
    const hay = lista(estadoActual()?.mercados).find((m) => m.clase === clase.value && m.sim === sim);
    const cuantas = importadas.get(clase.value + ":" + sim);
    if (hay && !confirm("Ya hay un mercado " + sim + " (" + (hay.nombre_clase ?? hay.clase) + ")" + (cuantas ? " con " + cuantas + " velas" : "") +
                        ". Importar " + f.name + " lo sustituye entero: " + (cuantas ? "esas velas" : "sus velas") + " se pierden. ¿Importar de todos modos?")) {
      aviso(avisoImp, "Importación cancelada: " + sim + " sigue como estaba.", "");
      return;
    }
    aviso(avisoImp, "Importando " + f.name + "…", "espera");
    const q = new URLSearchParams({ clase: clase.value, sim: simbolo.value, velas: velas.value, zona: zona.value });
    try {
      const r = await pedir("/api/importar?" + q, { method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: f });
      const d = leerJson(await r.text());
      aviso(avisoImp, String(d.texto ?? ""), d.ok ? "ok" : "mal");
      const m = d.ok ? /^(\S+) importado: ([\d.]+) velas/.exec(String(d.texto ?? "")) : null;
      if (m) importadas.set(clase.value + ":" + m[1], m[2]);
    } catch { aviso(avisoImp, "Error: no hubo respuesta del servidor.", "mal"); }
  }
  let rutasMt5 = [], instalacionesMt5 = null;
  const relojes = new Map();
  async function cargarMt5() {
    const r = await leer("/api/mt5_estado");
    const d = r.datos || {};
    instalacionesMt5 = lista(d.instalaciones);
    const exportados = lista(d.exportados).filter((x) => x && typeof x === "object");
    rutasMt5 = exportados.map((x) => String(x.ruta ?? "")).filter(Boolean);
    const guardados = d.servidores && typeof d.servidores === "object" ? d.servidores : {};
    const servidores = [...new Set([...Object.keys(guardados), ...exportados.map((x) => String(x.servidor ?? "")).filter(Boolean)])];
    relojes.clear();
    const filas = servidores.map((sv) => {
      const regla = el("select", {}, [["", "Según los datos"], ["europa", "Europa"], ["eeuu", "EE. UU."], ["ninguno", "Ninguno"]].map(([v, t]) => el("option", { value: v, texto: t })));
      const desfase = campoNumero("Desfase de " + sv, { entero: true, min: -12, max: 14 }, { value: 0 });
      relojes.set(sv, { regla, desfase });
      return el("tr", {}, el("td", { texto: sv }), el("td", { texto: guardados[sv]?.texto ?? "" }),
        el("td", {}, campo("Horario de " + sv, regla)), el("td", {}, desfase.nodo));
    });
    vaciar(mt5, el("p", { texto: lista(d.instalaciones).length ? "Instalaciones: " + lista(d.instalaciones).join(", ") : "No se encontró MetaTrader 5." }),
      exportados.length ? tablaLista(exportados, [["ruta", "Archivo exportado"], ["servidor", "Servidor"]]) : el("p", { texto: "No hay archivos exportados." }),
      filas.length ? el("table", { "aria-label": "Relojes de los servidores" }, el("tr", {}, ["Servidor", "Reloj guardado", "Horario", "Desfase (h)"].map((x) => el("th", { texto: x }))), filas) : null);
  }
  async function instalarScript() {
    const r = await accion({ accion: "mt5_instalar_script" });
    aviso(avisoMt5, r.texto, r.ok ? "ok" : "mal");
  }
  // Nothing is asked of the program when there is nothing to import: the notice says why.
  async function importarMt5() {
    if (instalacionesMt5 == null) await cargarMt5();
    if (!rutasMt5.length) {
      aviso(avisoMt5, "No hay nada que importar: " + (instalacionesMt5.length
        ? "MetaTrader 5 aún no ha exportado ningún archivo. Instala el script, ejecútalo en el gráfico que quieras traer y vuelve a «Ver MetaTrader 5»."
        : "no se encontró MetaTrader 5 en este ordenador, y sin él no hay archivos exportados."), "mal");
      return;
    }
    const conHorario = [...relojes].filter(([, { regla }]) => regla.value);
    const desfases = leerCampos(Object.fromEntries(conHorario.map(([sv, { desfase }]) => [sv, desfase])));
    if (!desfases) { aviso(avisoMt5, "No se ha importado nada: revisa los campos marcados en rojo.", "mal"); return; }
    const manual = {};
    for (const [sv, { regla }] of conHorario) manual[sv] = { desfase: desfases[sv], regla: regla.value };
    aviso(avisoMt5, "Importando de MetaTrader 5…", "espera");
    const r = await accion({ accion: "mt5_importar", rutas: rutasMt5, manual });
    aviso(avisoMt5, r.texto, r.ok ? "ok" : "mal");
  }
  const puertoLeido = () => {
    const v = leerCampos({ puerto });
    if (!v) aviso(avisoIb, "No se ha preguntado nada al corredor: revisa el puerto.", "mal");
    return v?.puerto;
  };
  async function probarIb() {
    const p = puertoLeido();
    if (p == null) return;
    aviso(avisoIb, "Probando la conexión con Interactive Brokers…", "espera");
    const r = await leer("/api/corredor_probar?puerto=" + p);
    aviso(avisoIb, r.datos?.texto != null ? sinNombresInternos(r.datos.texto) : r.datos?.ok ? "Conectado." : "No hubo respuesta del corredor.", r.datos?.ok ? "ok" : "mal");
  }
  async function buscarIb() {
    const p = puertoLeido();
    if (p == null) return;
    aviso(avisoIb, "Buscando en Interactive Brokers…", "espera");
    const r = await leer("/api/corredor_buscar?" + new URLSearchParams({ puerto: p, q: buscaIb.value }));
    const l = lista(r.datos?.resultados ?? r.datos?.lista);
    aviso(avisoIb, r.datos?.texto != null ? sinNombresInternos(r.datos.texto) : l.length + " resultados.", r.datos?.ok === false ? "mal" : "ok");
    vaciar(resultadosIb, l.length ? el("table", { "aria-label": "Resultados del corredor" },
      l.map((x) => el("tr", {}, el("td", { texto: String(x.simbolo ?? x.sim ?? "") }), el("td", { texto: String(x.nombre ?? x.descripcion ?? "") }),
        el("td", { texto: String(x.tipo ?? "") }),
        el("td", {}, boton("Descargar", async () => {
          const p2 = puertoLeido();
          if (p2 == null) return;
          const r2 = await accion({ accion: "corredor_descargar", puerto: p2, items: [x] });
          aviso(avisoIb, r2.texto, r2.ok ? "ok" : "mal");
        }, { "aria-label": "Descargar de IB " + (x.simbolo ?? x.sim ?? "") }))))) : null);
  }
  alEstado((e) => {
    const d = e.descarga || {};
    anotar(lista(e.mercados));
    const errores = lista(d.errores).map((t) => errorDescarga(t, nombreDe)).filter(Boolean);
    if (d.en_marcha) descargaVista = true;
    else if (descargaVista || (descargaDesde != null && sondeoLeido() >= descargaDesde)) {
      descargaVista = false;
      descargaDesde = null;
      aviso(avisoDatos, "");
    }
    const fin = errores.length ? "Descarga con errores: " : "Descarga terminada: ";
    vaciar(progreso, d && Object.keys(d).length ? el("p", { texto: (d.en_marcha ? "Descargando: " : fin) +
      [esNumero(d.hechos) && esNumero(d.total) ? numeros.entero(d.hechos) + " de " + numeros.entero(d.total) : "", d.actual ?? ""].filter(Boolean).join(" · ") }) : null,
      errores.length ? el("ul", { clase: "fallos", "aria-label": "Errores de la descarga" }, errores.map((t) => el("li", { clase: "aviso mal", texto: t }))) : null);
  });
  return { mostrar: () => cargarCatalogo() };
} };
