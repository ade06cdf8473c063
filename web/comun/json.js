// Replies as JSON.parse reads them, except that the bare words NaN, Infinity and -Infinity
// outside strings read as null (the server's files keep them).
export function leerJson(texto) {
  if (!/NaN|Infinity/.test(texto)) return JSON.parse(texto);
  let out = "", i = 0;
  const n = texto.length;
  while (i < n) {
    const c = texto[i];
    if (c === '"') {
      let j = i + 1;
      while (j < n && texto[j] !== '"') j += texto[j] === "\\" ? 2 : 1;
      out += texto.slice(i, j + 1);
      i = j + 1;
    } else if (texto.startsWith("NaN", i)) { out += "null"; i += 3; }
    else if (texto.startsWith("-Infinity", i)) { out += "null"; i += 9; }
    else if (texto.startsWith("Infinity", i)) { out += "null"; i += 8; }
    else { out += c; i++; }
  }
  return JSON.parse(out);
}
