// Talking to the server: every request carries the page's token.
import { leerJson } from "./json.js";
import { el } from "./dom.js";

// The server writes its token here when it serves the page.
export const TOKEN = "__TOKEN__";

export async function pedir(camino, opciones = {}) {
  const r = await fetch(camino, { ...opciones, headers: { "X-Token": TOKEN, ...(opciones.headers || {}) } });
  return r;
}
export async function leer(camino) {
  const r = await pedir(camino);
  const texto = await r.text();
  let datos;
  try { datos = leerJson(texto); } catch { datos = null; }
  return { estado: r.status, datos, cabeceras: r.headers };
}
// Replies may name a failure by its internal kind ("Error: ErrorValor: …", "ErrorDescarga: …"):
// a person reads only the words after it.
export const sinNombresInternos = (texto) => String(texto ?? "").replace(/\bError[A-Z][A-Za-z]*(: ?|\b)/g, "");

// An action: {ok, texto}. A reply that never came reads as a refusal with a Spanish text.
export async function accion(cuerpo) {
  try {
    const r = await pedir("/api/accion", { method: "POST", headers: { "Content-Type": "application/json" },
                                           body: JSON.stringify(cuerpo) });
    const d = leerJson(await r.text());
    return { ok: !!d.ok, texto: sinNombresInternos(d.texto) };
  } catch {
    return { ok: false, texto: "Error: no hubo respuesta del servidor." };
  }
}
// A file fetched with the token, handed to the browser as a download.
export async function descargar(camino, nombrePorDefecto) {
  const r = await pedir(camino);
  const tipo = r.headers.get("Content-Type") || "";
  if (!tipo.startsWith("application/octet-stream")) return { ok: false, texto: await r.text() };
  const nombre = /filename="([^"]*)"/.exec(r.headers.get("Content-Disposition") || "")?.[1] || nombrePorDefecto;
  const url = URL.createObjectURL(await r.blob());
  const a = el("a", { href: url, download: nombre });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return { ok: true, texto: "Descargado: " + nombre };
}
